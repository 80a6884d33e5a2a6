#include "web/http/pageloader.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include <curl/curl.h>

#include "web/html/parsejob.h"
#include "web/html/parser.h"
#include "web/http/contentcoding.h"
#include "web/http/contenttype.h"
#include "web/http/curlwords.h"
#include "web/http/transfer.h"

using namespace Qt::Literals::StringLiterals;

namespace web {

namespace {

bool isWebScheme(const QString& scheme)
{
    return scheme == u"http" || scheme == u"https";
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString describe(std::chrono::milliseconds duration)
{
    if (duration.count() % 1000 == 0)
        return u"%1 s"_s.arg(duration.count() / 1000);
    return u"%1 ms"_s.arg(duration.count());
}

// The server's own words, kept short and printable for a message box.
QString reasonPhrase(const QByteArray& phrase)
{
    QString text;
    for (const char c : phrase.trimmed().left(80))
        text += c >= ' ' && c <= '~' ? QChar::fromLatin1(c) : u'?';
    return text;
}

// Why an address may not be loaded, or an empty string when it may.
QString refusalOf(const QUrl& url)
{
    if (!url.isValid() || url.isRelative())
        return u"the address is not valid"_s;
    if (!isWebScheme(url.scheme()))
        return url.scheme() + u": addresses are refused"_s;
    if (url.host().isEmpty())
        return u"the address has no host"_s;
    return QString();
}

// What a failed connect's system error says; Winsock has codes of its own.
enum class ConnectError { refused, unreachable, other };

ConnectError connectErrorOf(long osError)
{
#ifdef _WIN32
    constexpr long refused = 10061;         // WSAECONNREFUSED
    constexpr long netUnreachable = 10051;  // WSAENETUNREACH
    constexpr long hostUnreachable = 10065; // WSAEHOSTUNREACH
#else
    constexpr long refused = ECONNREFUSED;
    constexpr long netUnreachable = ENETUNREACH;
    constexpr long hostUnreachable = EHOSTUNREACH;
#endif
    if (osError == refused)
        return ConnectError::refused;
    if (osError == netUnreachable || osError == hostUnreachable)
        return ConnectError::unreachable;
    return ConnectError::other;
}

// The Transfer-Encoding codings but chunked, which libcurl undoes, and the
// no-op identity.
QByteArrayList unreadableTransferCodings(const QByteArray& transferEncoding)
{
    QByteArrayList codings;
    for (const QByteArray& part : transferEncoding.split(',')) {
        const QByteArray coding = part.trimmed().toLower();
        if (!coding.isEmpty() && coding != "chunked" && coding != "identity")
            codings.append(part.trimmed());
    }
    return codings;
}

// What the TLS library found wrong with a certificate for host. With
// OpenSSL the verify result is its X509_V_ERR_* code; libcurl checks the
// name itself once OpenSSL has passed the chain, so a failed check with no
// fault of the chain's (ok, or libcurl's own "unspecified" from before the
// check) is the name.
QString certificateFault(long result, curl_sslbackend backend, const QString& host,
                         const QByteArray& words)
{
    if (backend == CURLSSLBACKEND_OPENSSL) {
        switch (result) {
        case 0:  // X509_V_OK
        case 1:  // X509_V_ERR_UNSPECIFIED
        case 62: // X509_V_ERR_HOSTNAME_MISMATCH
            return u"its certificate is issued for another name than "_s + host;
        case 9: // X509_V_ERR_CERT_NOT_YET_VALID
            return u"its certificate is not valid yet"_s;
        case 10: // X509_V_ERR_CERT_HAS_EXPIRED
            return u"its certificate has expired"_s;
        case 18: // X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
            return u"its certificate is self-signed"_s;
        case 2:  // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT
        case 19: // X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: an untrusted root
        case 20: // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
        case 21: // X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE
            return u"its certificate is from an unknown issuer"_s;
        default:
            break;
        }
    }
    QString reason = u"its certificate is not trusted"_s;
    if (!words.isEmpty())
        reason += u" ("_s + QString::fromUtf8(words) + u')';
    return reason;
}

} // namespace

PageLoader::PageLoader(QObject* parent) : QObject(parent)
{
    m_deadlineTimer.setSingleShot(true);
    // The default coarse timer may fire up to 5% early, and the bound is
    // promised to the user.
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &PageLoader::onDeadline);
}

PageLoader::~PageLoader()
{
    abandon();
}

void PageLoader::load(const QString& address)
{
    abandon();
    const quint64 generation = ++m_generation;
    m_failure = Failure::none;
    m_failureReason.clear();
    m_redirects = 0;

    const QUrl url(address.trimmed());
    if (const QString refusal = refusalOf(url); !refusal.isEmpty()) {
        // Refused before any request exists: Qt would serve file:, qrc: and data: itself.
        setReadyState(ReadyState::loading);
        if (generation == m_generation)
            fail(Failure::address, refusal);
        return;
    }
    // Read anew for every load, as curl reads them on every run.
    ProxySetting proxy = proxyFor(url);
    if (!proxy.refusal.isEmpty()) {
        // Never directly instead: the user asked for a proxy.
        setReadyState(ReadyState::loading);
        if (generation == m_generation)
            fail(Failure::network, proxy.refusal);
        return;
    }
    m_loadDeadline = m_deadline;
    m_loadDeadlineAt = QDeadlineTimer(m_loadDeadline, Qt::PreciseTimer);
    m_deadlineTimer.start(m_loadDeadline);
    request(url, std::move(proxy));
    setReadyState(ReadyState::loading);
}

void PageLoader::stop()
{
    if (m_readyState == ReadyState::loading)
        fail(Failure::aborted, u"the load was stopped"_s);
}

void PageLoader::setTrustedCertificates(const QByteArray& pem)
{
    Transfer::setTrustedCertificates(pem);
}

void PageLoader::request(const QUrl& url, ProxySetting proxy)
{
    m_url = url;
    m_proxy = std::move(proxy);
    m_statusChecked = false;
    m_statusOk = false;
    m_bodyFailure = Failure::none;
    m_bodyFailureReason.clear();
    m_headFault = HeadFault::none;
    m_decoder.reset();
    m_body = QByteArray();

    Transfer::Request request;
    request.url = url;
    // No cache anywhere: every navigation reaches the server, as a reload
    // does. Offering codings ourselves keeps them ours to undo, within the cap.
    request.headers = {"Accept-Encoding: " + ContentDecoder::acceptedCodings(),
                       "Cache-Control: no-cache", "Pragma: no-cache"};
    request.proxy = m_proxy.proxy;
    request.noProxy = m_proxy.noProxy;
    // libcurl's connect phase may have what is left of the load's time.
    request.connectTimeout = std::max(
        std::chrono::milliseconds(1),
        std::chrono::ceil<std::chrono::milliseconds>(m_loadDeadlineAt.remainingTimeAsDuration()));

    // One Transfer, and so one multi handle, for the load's every hop.
    if (!m_transfer) {
        m_transfer = new Transfer(this);
        connect(m_transfer, &Transfer::finished, this, &PageLoader::onFinished);
    }
    Transfer* transfer = m_transfer;
    transfer->start(request, [this, transfer](QByteArrayView data) {
        return transfer == m_transfer && onBody(data);
    });
}

bool PageLoader::onBody(QByteArrayView data)
{
    // Inside libcurl's callback: nothing here may end the load; onFinished()
    // does, once the transfer has returned.
    if (!checkStatus())
        return false;
    switch (m_decoder->feed(data, m_body, maxPageBytes)) {
    case ContentDecoder::Result::ok:
        return true;
    case ContentDecoder::Result::tooLarge:
        m_bodyFailure = Failure::tooLarge;
        m_bodyFailureReason = u"the page is larger than %1 KiB"_s.arg(maxPageBytes / 1024);
        return false;
    case ContentDecoder::Result::damaged:
        m_bodyFailure = Failure::network;
        m_bodyFailureReason = u"the page's compressed data is damaged"_s;
        return false;
    }
    return false;
}

void PageLoader::onFinished()
{
    // What the body's reader or checkStatus() refused, said now that the
    // transfer has told who was at the other end.
    const auto failWithBody = [this] {
        fail(m_bodyFailure, m_headFault != HeadFault::none ? headFailure() : m_bodyFailureReason);
    };
    if (m_bodyFailure != Failure::none) {
        failWithBody();
        return;
    }
    const Transfer::Outcome& outcome = m_transfer->outcome();
    if (outcome.result == CURLE_OPERATION_TIMEDOUT) {
        // libcurl's connect bound is the load's own: the deadline speaks, on time.
        dropTransfer();
        return;
    }
    // The body was refused for its head's sake, or all of it came.
    const bool headDecided = m_statusChecked && !m_statusOk;
    // libcurl reads past a 101 it did not ask for as if it were interim;
    // here it ends HTTP on the connection, so it is the final answer.
    const bool switched = m_transfer->statusCode() == 101;
    if (outcome.result != CURLE_OK && !(outcome.result == CURLE_WRITE_ERROR && headDecided) &&
        !switched) {
        // A framing libcurl cannot read fails as it reads it; the head says why.
        if (m_transfer->statusCode() == 200 && !m_statusChecked && !checkStatus() &&
            m_bodyFailure != Failure::none) {
            failWithBody();
            return;
        }
        fail(Failure::network, transferFailure());
        return;
    }
    if (!checkStatus()) {
        if (m_bodyFailure != Failure::none) {
            failWithBody();
            return;
        }
        const int code = m_transfer->statusCode();
        if (code == 0) {
            fail(Failure::network, possessive(sides().answer) + u" answer is not HTTP"_s);
            return;
        }
        if (isRedirect(code) && m_transfer->hasField("Location")) {
            followRedirect();
            return;
        }
        // Whatever the body holds: an error page is no page.
        fail(Failure::status, statusFailure(code));
        return;
    }
    if (m_decoder->finish() == ContentDecoder::Result::damaged) {
        fail(Failure::network, u"the page's compressed data is cut short"_s);
        return;
    }
    startParse();
}

void PageLoader::onDeadline()
{
    if (!m_loadDeadlineAt.hasExpired()) {
        // Woken early all the same: never fail before the bound.
        m_deadlineTimer.start(std::chrono::ceil<std::chrono::milliseconds>(
            m_loadDeadlineAt.remainingTimeAsDuration()));
        return;
    }
    // Not the server's fault when the page is here and we are still reading it.
    if (m_parse)
        fail(Failure::parseTimeout,
             u"the page arrived but could not be read within "_s + describe(m_loadDeadline));
    else
        fail(Failure::timeout, u"the page did not load within "_s + describe(m_loadDeadline));
}

bool PageLoader::checkStatus()
{
    if (m_statusChecked)
        return m_statusOk;
    m_statusChecked = true;
    if (m_transfer->statusCode() != 200)
        return false; // onFinished() says what becomes of it
    // Each refused as libcurl refuses it where it does (libcurl 8.x): with the
    // same reason, which names no value libcurl does not show us.
    if (!unreadableTransferCodings(m_transfer->fieldValues("Transfer-Encoding")).isEmpty()) {
        m_bodyFailure = Failure::network;
        m_headFault = HeadFault::transferCoding;
        return false;
    }
    // Lengths that differ leave the body's end unknown (RFC 9112, 6.3).
    if (const QByteArrayList lengths = m_transfer->fieldValues("Content-Length").split(',');
        std::any_of(lengths.cbegin(), lengths.cend(), [&lengths](const QByteArray& length) {
            return length.trimmed() != lengths.first().trimmed();
        })) {
        m_bodyFailure = Failure::network;
        m_headFault = HeadFault::contentLength;
        return false;
    }
    const QByteArray coding = m_transfer->fieldValues("Content-Encoding");
    if (!ContentDecoder::isSupported(coding)) {
        m_bodyFailure = Failure::network;
        m_headFault = HeadFault::contentCoding;
        return false;
    }
    m_decoder = std::make_unique<ContentDecoder>(coding);
    m_statusOk = true;
    return true;
}

// Who is at the other end, for each way to a page (tst_whofailed has a row
// for each path to a reason). Whether libcurl went through the proxy: with
// no proxy variable it did not, without a no_proxy list it did; with one
// only libcurl knows, and it says so from 8.7 on.
//
// | route                              | hop    | answer  | closer |
// |------------------------------------|--------|---------|--------|
// | no proxy, or exempted              | server | server  | server |
// | http through an http(s) proxy      | proxy  | either  | proxy  |
// | https through it, tunnel not yet   | proxy  | proxy   | proxy  |
// |   ... once the tunnel stands       | proxy  | server  | either |
// | any through socks*                 | proxy  | server  | either |
// | a no_proxy list, libcurl before 8.7| either | either* | either |
//
// * an https answer once the handshake with the server is done is the
// server's, inside TLS either way.
//
// An HTTP proxy given the whole address can write any status and any head
// itself, so its answers are "the server or the proxy"'s, but 407. Inside a
// tunnel (CONNECT, SOCKS, which speak no HTTP) the bytes are the server's;
// a close there is whoever ended it, the proxy passing on the server's or
// ending of its own accord. The TLS handshakes and the proxy protocols say
// their own side (transferFailure()).
PageLoader::Sides PageLoader::sides() const
{
    const Transfer::Outcome& o = m_transfer->outcome();
    const bool https = m_url.scheme() == u"https";
    std::optional<bool> proxied;
    if (!m_proxy.isSet())
        proxied = false;
    else if (m_proxy.noProxy.isEmpty())
        proxied = true;
    else if (o.usedProxy >= 0)
        proxied = o.usedProxy == 1;

    if (!proxied)
        return {Peer::either, https && o.appConnected > 0 ? Peer::server : Peer::either,
                Peer::either};
    if (!*proxied)
        return {Peer::server, Peer::server, Peer::server};
    if (m_proxy.isSocks())
        return {Peer::proxy, Peer::server, Peer::either};
    if (!https)
        return {Peer::proxy, Peer::either, Peer::proxy, true};
    // The tunnel stands once the proxy's 2xx has ended and the handshake with
    // the server, which any failure of it ends with a TLS code, is done.
    if (o.connectCode / 100 != 2 || o.appConnected == 0)
        return {Peer::proxy, Peer::proxy, Peer::proxy};
    return {Peer::proxy, Peer::server, Peer::either};
}

QString PageLoader::named(Peer peer)
{
    switch (peer) {
    case Peer::server:
        return u"the server"_s;
    case Peer::proxy:
        return u"the proxy"_s;
    case Peer::either:
        break;
    }
    return u"the server or the proxy"_s;
}

QString PageLoader::possessive(Peer peer)
{
    switch (peer) {
    case Peer::server:
        return u"the server's"_s;
    case Peer::proxy:
        return u"the proxy's"_s;
    case Peer::either:
        break;
    }
    return u"the server's or the proxy's"_s;
}

QString PageLoader::statusFailure(int code) const
{
    const Sides s = sides();
    // 407 is a proxy's own; a server's would be for a proxy of its own.
    const Peer peer = s.forward && code == 407 ? Peer::proxy : s.answer;
    QString reason = named(peer) + u" answered "_s + QString::number(code);
    if (const QString phrase = reasonPhrase(m_transfer->reasonPhrase()); !phrase.isEmpty())
        reason += u' ' + phrase;
    return reason;
}

QString PageLoader::headFailure() const
{
    const Peer peer = sides().answer;
    switch (m_headFault) {
    case HeadFault::transferCoding:
        return named(peer) + u" sent the page in a transfer coding that cannot be read"_s;
    case HeadFault::contentLength:
        return possessive(peer) + u" answer has an invalid Content-Length"_s;
    case HeadFault::contentCoding:
        return named(peer) + u" sent the page in an unknown coding: "_s +
               reasonPhrase(m_transfer->fieldValues("Content-Encoding"));
    case HeadFault::none:
        break;
    }
    return QString();
}

QString PageLoader::transferFailure() const
{
    const Transfer::Outcome& o = m_transfer->outcome();
    const Sides s = sides();
    const QString host = m_url.host(QUrl::EncodeUnicode);
    const int status = m_transfer->statusCode();
    const bool afterInterim = status >= 100 && status < 200 && status != 101;

    // The proxy's answer to CONNECT, whichever code carries it: libcurl 7.88
    // to 8.19 end with CURLE_RECV_ERROR, later ones with CURLE_COULDNT_CONNECT.
    if (o.connectCode >= 300) {
        QString reason = u"the proxy answered "_s + QString::number(o.connectCode);
        if (status == o.connectCode && !m_transfer->reasonPhrase().isEmpty())
            reason += u' ' + reasonPhrase(m_transfer->reasonPhrase());
        return reason;
    }

    switch (o.result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return u"the name %1 was not found"_s.arg(host);
    case CURLE_COULDNT_RESOLVE_PROXY:
        return u"the proxy's name %1 was not found"_s.arg(m_proxy.host);
    case CURLE_COULDNT_CONNECT:
        switch (connectErrorOf(o.osError)) {
        case ConnectError::refused:
            return named(s.hop) + u" refused the connection"_s;
        case ConnectError::unreachable:
            return named(s.hop) + u" cannot be reached: the network is unreachable"_s;
        case ConnectError::other:
            break;
        }
        return u"the connection to "_s + named(s.hop) + u" failed"_s;
    case CURLE_PROXY:
        switch (static_cast<CURLproxycode>(o.proxyError)) {
        case CURLPX_RESOLVE_HOST:
            // socks4 and socks5 look the name up on our side: the request
            // never reached the proxy.
            return u"the name %1 was not found"_s.arg(host);
        case CURLPX_REQUEST_FAILED:
        case CURLPX_REPLY_GENERAL_SERVER_FAILURE:
        case CURLPX_REPLY_CONNECTION_REFUSED:
        case CURLPX_REPLY_HOST_UNREACHABLE:
        case CURLPX_REPLY_NETWORK_UNREACHABLE:
        case CURLPX_REPLY_TTL_EXPIRED:
            return u"the proxy could not connect to the server"_s;
        case CURLPX_REPLY_NOT_ALLOWED:
            return u"the proxy does not allow a connection to the server"_s;
        case CURLPX_NO_AUTH:
        case CURLPX_USER_REJECTED:
            return u"the proxy did not accept the credentials it was given"_s;
        // libcurl 8.22 ends a handshake the proxy closes with the receive
        // code of its step, earlier ones with CURLPX_CLOSED.
        case CURLPX_CLOSED:
        case CURLPX_RECV_CONNECT:
        case CURLPX_RECV_REQACK:
        case CURLPX_RECV_ADDRESS:
        case CURLPX_RECV_AUTH:
            return u"the proxy closed the connection"_s;
        case CURLPX_SEND_CONNECT:
        case CURLPX_SEND_REQUEST:
        case CURLPX_SEND_AUTH:
            return u"the connection to the proxy broke off"_s;
        default:
            return u"the proxy's answer could not be understood"_s;
        }
    case CURLE_SSL_CACERT_BADFILE:
        return u"the certificates to trust could not be read"_s;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: {
        // An http page has no TLS of its own: only an https proxy's handshake
        // can fail. An https page's is the server's once the tunnel stands,
        // or without a TLS proxy.
        Peer peer = Peer::server;
        if (m_url.scheme() == u"http")
            peer = Peer::proxy;
        else if (m_proxy.overTls() && o.connectCode / 100 != 2)
            peer = s.hop;
        QString reason = u"the secure connection to "_s + named(peer) + u" failed: "_s;
        if (o.result != CURLE_PEER_FAILED_VERIFICATION)
            return reason + u"the handshake failed"_s;
        if (peer == Peer::either)
            return reason + u"its certificate is not trusted"_s;
        const bool proxy = peer == Peer::proxy;
        return reason + certificateFault(proxy ? o.proxyVerifyResult : o.verifyResult, o.tlsBackend,
                                         proxy ? m_proxy.host : host, o.detail);
    }
    case CURLE_BAD_CONTENT_ENCODING:
        // Content decoding is ours (Transfer): a coding libcurl refuses is a
        // transfer coding, as checkStatus() refuses those it lets through.
        return named(s.answer) + u" sent the page in a transfer coding that cannot be read"_s;
    default:
        break;
    }

    // Faults that a shared code carries and only libcurl's words tell apart.
    const CurlWords words = curlWordsOf(o.detail);
    if (o.result == CURLE_RECV_ERROR) {
        const QString chunked = possessive(s.answer) + u" chunked answer is damaged"_s;
        switch (words) {
        case CurlWords::chunkSizeNotANumber:
            return chunked + u": a chunk size is not a number"_s;
        case CurlWords::chunkSizeTooLong:
            return chunked + u": a chunk size is too long"_s;
        case CurlWords::chunkOverrun:
            return chunked + u": a chunk is longer than its size says"_s;
        case CurlWords::chunkDamaged:
            return chunked;
        case CurlWords::headTooLarge:
            return u"the head of "_s + possessive(s.answer) + u" answer is larger than 300 KiB"_s;
        case CurlWords::invalidContentLength:
        case CurlWords::other:
            break;
        }
    }
    if (o.result == CURLE_WEIRD_SERVER_REPLY && words == CurlWords::invalidContentLength)
        return possessive(s.answer) + u" answer has an invalid Content-Length"_s;

    if (afterInterim)
        return named(s.closer) +
               u" closed the connection after an interim answer, before its final one"_s;
    // A tunnel that never stood: the proxy ended its answer to CONNECT.
    const bool beforeTunnel =
        m_proxy.isSet() && !m_proxy.isSocks() && !s.forward && s.answer == Peer::proxy;
    switch (o.result) {
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        if (beforeTunnel)
            return u"the proxy closed the connection instead of opening a tunnel to the server"_s;
        if (o.result == CURLE_GOT_NOTHING)
            return named(s.closer) + u" closed the connection without answering"_s;
        return u"the connection to "_s + named(s.closer) + u" broke off"_s;
    case CURLE_PARTIAL_FILE:
        if (m_transfer->fieldValues("Transfer-Encoding").toLower().contains("chunked"))
            return u"the connection closed before the whole page arrived (its last chunk is "
                   "missing)"_s;
        if (o.contentLength >= 0 && o.received < o.contentLength)
            return u"the connection closed before the whole page arrived (%1 bytes are missing)"_s
                .arg(o.contentLength - o.received);
        return u"the connection closed before the whole page arrived"_s;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        if (beforeTunnel)
            return u"the proxy's answer is not HTTP"_s;
        return possessive(s.answer) + u" answer is not HTTP"_s;
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return possessive(s.answer) + u" HTTP/2 answer could not be read"_s;
    case CURLE_OUT_OF_MEMORY:
        return u"out of memory"_s;
    case CURLE_FAILED_INIT:
        return u"the network library could not start"_s;
    default:
        break;
    }
    return u"the transfer failed: "_s + QString::fromUtf8(curl_easy_strerror(o.result));
}

void PageLoader::followRedirect()
{
    const QString location = QString::fromUtf8(m_transfer->fieldValues("Location")).trimmed();
    const QUrl target = m_url.resolved(QUrl(location));
    QString refusal;
    if (location.isEmpty() || !target.isValid())
        refusal = u"redirect to an invalid address refused"_s;
    else if (!isWebScheme(target.scheme()))
        refusal = u"redirect to "_s + target.scheme() + u": refused"_s;
    else if (target.host().isEmpty())
        refusal = u"redirect to an invalid address refused"_s;
    else if (m_url.scheme() == u"https" && target.scheme() == u"http")
        refusal = u"redirect from https to http refused"_s;
    else if (m_redirects >= maxRedirects)
        refusal = u"more than %1 redirects"_s.arg(maxRedirects);
    if (!refusal.isEmpty()) {
        fail(Failure::redirect, refusal);
        return;
    }
    ProxySetting proxy = proxyFor(target);
    if (!proxy.refusal.isEmpty()) {
        fail(Failure::network, proxy.refusal);
        return;
    }

    ++m_redirects;
    request(target, std::move(proxy));
}

void PageLoader::startParse()
{
    // Several fields of a name are one, their values joined in order, as
    // Fetch combines them.
    const QByteArray contentType = m_transfer->fieldValues("Content-Type");
    // A browser builds no HTML document from an image or a text file: such a
    // body leaves an empty page, in which no element has a name or a value.
    if (!isHtml(contentType, m_transfer->fieldValues("X-Content-Type-Options"), m_body))
        m_body = QByteArray();
    dropTransfer();

    const quint64 generation = m_generation;
    m_parse = HtmlParseJob::start(
        m_parsePool, this, std::exchange(m_body, QByteArray()), contentType,
        [this, generation](HtmlParseJob::Outcome outcome,
                           std::shared_ptr<const HtmlDocument> document) {
            switch (outcome) {
            case HtmlParseJob::Outcome::parsed:
                onParsed(generation, std::move(document), Failure::none, QString());
                return;
            case HtmlParseJob::Outcome::tooManyAttributes:
                onParsed(
                    generation, nullptr, Failure::tooLarge,
                    u"the page is too complex to read: a tag has more than %1 attributes"_s.arg(
                        maxAttributesPerTag));
                return;
            case HtmlParseJob::Outcome::overMemoryLimit:
                onParsed(
                    generation, nullptr, Failure::tooLarge,
                    u"the page is too complex to read: the parser would need over %1 MiB"_s.arg(
                        parserMemoryLimit / (1024 * 1024)));
                return;
            case HtmlParseJob::Outcome::outOfMemory:
                onParsed(generation, nullptr, Failure::tooLarge,
                         u"the page could not be read: out of memory"_s);
                return;
            case HtmlParseJob::Outcome::noThread:
                onParsed(generation, nullptr, Failure::tooLarge,
                         u"the page could not be read: no thread for the parser"_s);
                return;
            }
        });
}

void PageLoader::onParsed(quint64 generation, std::shared_ptr<const HtmlDocument> document,
                          Failure failure, const QString& reason)
{
    if (generation != m_generation || !m_parse)
        return;
    m_parse.reset();
    if (failure != Failure::none) {
        fail(failure, reason);
        return;
    }
    m_deadlineTimer.stop();
    m_document = std::move(document);
    setReadyState(ReadyState::complete);
}

void PageLoader::fail(Failure failure, const QString& reason)
{
    abandon();
    m_document.reset();
    m_failure = failure;
    m_failureReason = reason;
    setReadyState(ReadyState::complete);
}

void PageLoader::abandon()
{
    m_deadlineTimer.stop();
    dropTransfer();
    if (std::shared_ptr<HtmlParseJob> parse = std::exchange(m_parse, nullptr))
        parse->cancel();
    m_decoder.reset();
    m_body = QByteArray();
}

void PageLoader::dropTransfer()
{
    Transfer* transfer = std::exchange(m_transfer, nullptr);
    if (!transfer)
        return;
    disconnect(transfer, nullptr, this, nullptr);
    // Aborted from the event loop, not here: this may run inside the
    // transfer's own signal.
    QMetaObject::invokeMethod(transfer, &Transfer::abort, Qt::QueuedConnection);
    transfer->deleteLater();
}

void PageLoader::setReadyState(ReadyState state)
{
    if (m_readyState == state)
        return;
    m_readyState = state;
    emit readyStateChanged(state);
}

} // namespace web
