#include "web/http/proxy.h"

#include <initializer_list>

#include <QHostAddress>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace web {

namespace {

constexpr quint16 defaultProxyPort = 1080; // curl's, for every kind of proxy

ProxyVariable firstSet(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (QString value = qEnvironmentVariable(name); !value.isEmpty())
            return {QString::fromLatin1(name), std::move(value)};
    }
    return {};
}

bool isBlankOrComma(QChar c)
{
    return c == u',' || c == u' ' || c == u'\t';
}

bool nameMatches(QStringView name, QStringView entry)
{
    if (entry.endsWith(u'.'))
        entry.chop(1);
    if (entry.startsWith(u'.'))
        entry = entry.sliced(1);
    if (entry.isEmpty() || entry.size() > name.size())
        return false;
    if (!name.endsWith(entry, Qt::CaseInsensitive))
        return false;
    // On a label boundary: "ample.com" is no part of "example.com".
    return entry.size() == name.size() || name[name.size() - entry.size() - 1] == u'.';
}

bool addressMatches(const QHostAddress& address, QStringView entry)
{
    const qsizetype slash = entry.indexOf(u'/');
    const QHostAddress network((slash < 0 ? entry : entry.first(slash)).toString());
    if (network.isNull() || network.protocol() != address.protocol())
        return false;
    const int width = address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
    // As curl reads the prefix: its leading digits, where none or 0 means
    // the whole address.
    int bits = 0;
    if (slash >= 0) {
        for (const QChar c : entry.sliced(slash + 1)) {
            if (!c.isDigit() || bits > width)
                break;
            bits = bits * 10 + c.digitValue();
        }
    }
    if (bits > width)
        return false;
    return address.isInSubnet(network, bits == 0 ? width : bits);
}

ProxyChoice proxyFrom(const ProxyVariable& setting)
{
    const auto refuse = [&setting](const QString& why) {
        return ProxyChoice{QNetworkProxy(QNetworkProxy::NoProxy),
                           u"the proxy in "_s + setting.name + u" cannot be used: "_s + why};
    };

    const qsizetype separator = setting.value.indexOf(u"://"_s);
    const QString scheme = separator < 0 ? u"http"_s : setting.value.left(separator).toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
    bool resolvesNames = true;
    if (scheme == u"socks5" || scheme == u"socks5h") {
        type = QNetworkProxy::Socks5Proxy;
        resolvesNames = scheme == u"socks5h";
    } else if (scheme == u"https") {
        return refuse(u"proxies reached over TLS (https://) are not supported"_s);
    } else if (scheme == u"socks4" || scheme == u"socks4a") {
        return refuse(u"SOCKS4 proxies are not supported"_s);
    } else if (scheme != u"http") {
        return refuse(u"its scheme is not http, socks5 or socks5h"_s);
    }

    const QString rest = separator < 0 ? setting.value : setting.value.mid(separator + 3);
    const QUrl address(scheme + u"://"_s + rest);
    if (!address.isValid())
        return refuse(u"it is not a valid address"_s);
    if (address.host().isEmpty())
        return refuse(u"it names no host"_s);

    QNetworkProxy proxy(type, address.host(), static_cast<quint16>(address.port(defaultProxyPort)),
                        address.userName(QUrl::FullyDecoded), address.password(QUrl::FullyDecoded));
    if (!resolvesNames)
        proxy.setCapabilities(proxy.capabilities() & ~QNetworkProxy::HostNameLookupCapability);
    return {proxy, QString()};
}

} // namespace

ProxyEnvironment ProxyEnvironment::fromProcess()
{
    return {firstSet({"http_proxy"}), firstSet({"https_proxy", "HTTPS_PROXY"}),
            firstSet({"all_proxy", "ALL_PROXY"}), firstSet({"no_proxy", "NO_PROXY"})};
}

bool isExemptFromProxy(const QString& host, QStringView noProxy)
{
    if (noProxy.isEmpty() || host.isEmpty())
        return false;
    if (noProxy == u"*")
        return true;

    QStringView name(host);
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.sliced(1, name.size() - 2);
    QHostAddress address;
    const bool isAddress = address.setAddress(name.toString());
    if (!isAddress && name.endsWith(u'.'))
        name.chop(1);

    qsizetype at = 0;
    while (at < noProxy.size()) {
        while (at < noProxy.size() && isBlankOrComma(noProxy[at]))
            ++at;
        const qsizetype begin = at;
        while (at < noProxy.size() && !isBlankOrComma(noProxy[at]))
            ++at;
        const QStringView entry = noProxy.sliced(begin, at - begin);
        if (entry.isEmpty())
            continue;
        if (isAddress ? addressMatches(address, entry) : nameMatches(name, entry))
            return true;
    }
    return false;
}

ProxyChoice chooseProxy(const QUrl& url, const ProxyEnvironment& environment)
{
    const ProxyVariable& own = url.scheme() == u"https" ? environment.https : environment.http;
    const ProxyVariable& setting = own.isSet() ? own : environment.all;
    // The host as it goes on the wire: an international name in its ASCII form.
    const QString host = url.host(QUrl::EncodeUnicode);
    if (!setting.isSet() || isExemptFromProxy(host, environment.noProxy.value))
        return {};
    return proxyFrom(setting);
}

} // namespace web
