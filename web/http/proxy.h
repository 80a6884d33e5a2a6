#pragma once

// Proxies as the environment sets them, read as curl reads them, since curl
// is what a user tries a proxy setting with.
//
// - An http address uses http_proxy, an https address https_proxy, else
//   HTTPS_PROXY; either falls back to all_proxy, else ALL_PROXY. HTTP_PROXY is
//   never read: a CGI server sets it from a client's "Proxy:" header.
// - The lower-case variable wins when both are set; an empty one counts as
//   unset.
// - A proxy address without a scheme is an http proxy; without a port it is
//   port 1080. Schemes: http, socks5 (the name is resolved here) and socks5h
//   (the proxy resolves it). Credentials in it (user:password@) are handed to
//   the proxy and never shown.
// - no_proxy, else NO_PROXY, lists the hosts that are reached directly.
//   As in curl, loopback hosts are no exception: list them there
//   ("localhost,127.0.0.0/8,::1") to keep them off the proxy.

#include <QNetworkProxy>
#include <QString>

class QUrl;

namespace web {

struct ProxyVariable
{
    QString name; // the one that was set, for messages
    QString value;

    bool isSet() const { return !value.isEmpty(); }
};

struct ProxyEnvironment
{
    ProxyVariable http;
    ProxyVariable https;
    ProxyVariable all;
    ProxyVariable noProxy;

    // The variables as they are now.
    static ProxyEnvironment fromProcess();
};

struct ProxyChoice
{
    QNetworkProxy proxy{QNetworkProxy::NoProxy};
    // Why the proxy set for the address cannot be used, or empty when it can.
    // It names the variable, never its value, which may hold a password.
    QString refusal;
};

ProxyChoice chooseProxy(const QUrl& url, const ProxyEnvironment& environment);

// Whether the no_proxy list exempts host, as curl 7.86 and later match it:
// entries separated by commas or blanks; "*" as the whole list exempts every
// host; a name matches itself and every name under it, with or without a
// leading dot, ignoring case and a trailing dot; an IP address matches itself
// or, with /bits, its network. An entry with a port matches nothing.
bool isExemptFromProxy(const QString& host, QStringView noProxy);

} // namespace web
