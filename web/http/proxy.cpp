/*
 * Picks a proxy variable from the environment for one address, checks its scheme, rewrites the
 * value in a uniform form and parses it for a host. The result is nothing set, a usable proxy, or
 * a refusal with an empty proxy. As isSet() is false for the first and the last, only refusal
 * tells them apart.
 */
#include "web/http/proxy.h"

#include <initializer_list>

#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace web {

namespace {

struct Variable
{
    QString name;
    QByteArray value;
};

Variable firstSet(std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (QByteArray value = qgetenv(name); !value.isEmpty())
            return {QString::fromLatin1(name), std::move(value)};
    return {};
}

} // namespace

ProxySetting proxyFor(const QUrl& url)
{
    Variable chosen = url.scheme() == u"https" ? firstSet({"https_proxy", "HTTPS_PROXY"})
                                               : firstSet({"http_proxy"});
    if (chosen.value.isEmpty())
        chosen = firstSet({"all_proxy", "ALL_PROXY"});
    if (chosen.value.isEmpty())
        return {};

    ProxySetting setting;
    setting.variable = chosen.name;
    setting.noProxy = firstSet({"no_proxy", "NO_PROXY"}).value;
    const qsizetype separator = chosen.value.indexOf("://");
    const QByteArray scheme = separator < 0 ? "http" : chosen.value.left(separator).toLower();
    if (scheme != "http" && scheme != "https" && scheme != "socks4" && scheme != "socks4a" &&
        scheme != "socks5" && scheme != "socks5h") {
        setting.refusal = u"the proxy in "_s + chosen.name +
                          u" cannot be used: its scheme is not http, https, socks4, socks4a, "
                          "socks5 or socks5h"_s;
        return setting;
    }
    // Always with its scheme, so that isSocks() and overTls() can tell.
    setting.proxy =
        scheme + "://" + (separator < 0 ? chosen.value : chosen.value.mid(separator + 3));
    const QUrl address = QUrl::fromEncoded(setting.proxy);
    setting.host = address.host();
    const QString why = !address.isValid()       ? u"it is not a valid address"_s
                        : setting.host.isEmpty() ? u"it names no host"_s
                                                 : QString();
    if (!why.isEmpty()) {
        setting.refusal = u"the proxy in "_s + chosen.name + u" cannot be used: "_s + why;
        // The address was stored before it was parsed; it is emptied again so that isSet() does
        // not report a refused proxy.
        setting.proxy.clear();
    }
    return setting;
}

} // namespace web
