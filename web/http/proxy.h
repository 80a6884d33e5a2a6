#pragma once

// The proxy the environment names for an address, by the variables curl
// reads, so that a setting a user tried with curl works here too:
//
// - An http address uses http_proxy, an https address https_proxy, else
//   HTTPS_PROXY; either falls back to all_proxy, else ALL_PROXY. HTTP_PROXY is
//   never read: a CGI server sets it from a client's "Proxy:" header.
// - The lower-case variable wins when both are set; an empty one counts as
//   unset. no_proxy, else NO_PROXY, lists the hosts reached directly.
//
// The loader hands the chosen proxy and the no_proxy list to libcurl, which
// reads the proxy address (http, https, socks4, socks4a, socks5, socks5h;
// without a scheme an http proxy) and matches the list as curl does. The
// loader picks the variable itself rather than leave it to libcurl, so that
// it knows whether a proxy is in play and can say so when something fails.

#include <QByteArray>
#include <QString>

class QUrl;

namespace web {

struct ProxySetting
{
    QString variable; // the one that was set, for messages; empty for none
    QByteArray proxy; // its value, credentials and all: never shown
    QString host;     // the proxy's host, for messages
    QByteArray noProxy;
    // Why the proxy set for the address cannot be used, or empty when it can.
    // It names the variable, never its value, which may hold a password.
    QString refusal;

    bool isSet() const { return !proxy.isEmpty(); }
    // Reached over TLS itself (https://): its handshake can fail too.
    bool overTls() const { return proxy.startsWith("https://"); }
    // A SOCKS proxy, which hands on the bytes: HTTP reaches the server.
    bool isSocks() const { return proxy.startsWith("socks"); }
};

// The variables as they are now, for url.
ProxySetting proxyFor(const QUrl& url);

} // namespace web
