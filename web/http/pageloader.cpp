#include "web/http/pageloader.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <curl/curl.h>

#include "web/html/parsejob.h"
#include "web/html/parser.h"
#include "web/http/contentcoding.h"
#include "web/http/contenttype.h"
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
    if (!m_reply) {
        m_reply = new Transfer(this);
        connect(m_reply, &Transfer::finished, this, &PageLoader::onFinished);
    }
    Transfer* reply = m_reply;
    reply->start(request,
                 [this, reply](QByteArrayView data) { return reply == m_reply && onBody(data); });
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
    if (m_bodyFailure != Failure::none) {
        fail(m_bodyFailure, m_bodyFailureReason);
        return;
    }
    const Transfer::Outcome& outcome = m_reply->outcome();
    if (outcome.result == CURLE_OPERATION_TIMEDOUT) {
        // libcurl's connect bound is the load's own: the deadline speaks, on time.
        dropReply();
        return;
    }
    // The body was refused for its head's sake, or all of it came.
    const bool headDecided = m_statusChecked && !m_statusOk;
    // libcurl reads past a 101 it did not ask for as if it were interim;
    // here it ends HTTP on the connection, so it is the final answer.
    const bool switched = m_reply->statusCode() == 101;
    if (outcome.result != CURLE_OK && !(outcome.result == CURLE_WRITE_ERROR && headDecided) &&
        !switched) {
        // A framing libcurl cannot read fails as it reads it; the head says why.
        if (m_reply->statusCode() == 200 && !m_statusChecked && !checkStatus() &&
            m_bodyFailure != Failure::none) {
            fail(m_bodyFailure, m_bodyFailureReason);
            return;
        }
        fail(Failure::network, transferFailure());
        return;
    }
    if (!checkStatus()) {
        if (m_bodyFailure != Failure::none) {
            fail(m_bodyFailure, m_bodyFailureReason);
            return;
        }
        const int code = m_reply->statusCode();
        if (code == 0) {
            fail(Failure::network, u"the server's answer is not HTTP"_s);
            return;
        }
        if (isRedirect(code) && m_reply->hasField("Location")) {
            followRedirect();
            return;
        }
        // Whatever the body holds: an error page is no page.
        const QString phrase = reasonPhrase(m_reply->reasonPhrase());
        // A proxy given the whole address answers 407 itself; anything else it
        // passes on from the server.
        const bool fromProxy = code == 407 && m_proxy.isSet() && !m_proxy.isSocks();
        QString reason = (fromProxy ? u"the proxy answered "_s : u"the server answered "_s) +
                         QString::number(code);
        if (!phrase.isEmpty())
            reason += u' ' + phrase;
        fail(Failure::status, reason);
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
    if (m_reply->statusCode() != 200)
        return false; // onFinished() says what becomes of it
    if (!unreadableTransferCodings(m_reply->fieldValues("Transfer-Encoding")).isEmpty()) {
        m_bodyFailure = Failure::network;
        m_bodyFailureReason =
            u"the server sent the page in a transfer coding that cannot be read: "_s +
            reasonPhrase(m_reply->fieldValues("Transfer-Encoding"));
        return false;
    }
    // Lengths that differ leave the body's end unknown (RFC 9112, 6.3).
    if (const QByteArrayList lengths = m_reply->fieldValues("Content-Length").split(',');
        std::any_of(lengths.cbegin(), lengths.cend(), [&lengths](const QByteArray& length) {
            return length.trimmed() != lengths.first().trimmed();
        })) {
        m_bodyFailure = Failure::network;
        m_bodyFailureReason = u"the server's answer has an invalid Content-Length"_s;
        return false;
    }
    const QByteArray coding = m_reply->fieldValues("Content-Encoding");
    if (!ContentDecoder::isSupported(coding)) {
        m_bodyFailure = Failure::network;
        m_bodyFailureReason =
            u"the server sent the page in an unknown coding: "_s + reasonPhrase(coding);
        return false;
    }
    m_decoder = std::make_unique<ContentDecoder>(coding);
    m_statusOk = true;
    return true;
}

QString PageLoader::transferFailure() const
{
    const Transfer::Outcome& o = m_reply->outcome();
    // Who is at the other end. With a no_proxy list, libcurl alone knows
    // whether it exempted the host, and the reason does not guess.
    const bool proxied = m_proxy.isSet();
    const bool surely = proxied && m_proxy.noProxy.isEmpty();
    const QString either = u"the server or the proxy"_s;
    const QString connectPeer = !proxied ? u"the server"_s : surely ? u"the proxy"_s : either;
    // Plain http through an HTTP proxy: the proxy answers; through a tunnel
    // or SOCKS the answer is the server's.
    const bool proxyAnswers = proxied && !m_proxy.isSocks() && m_url.scheme() == u"http";
    const QString answerPeer = !proxyAnswers ? u"the server"_s : surely ? u"the proxy"_s : either;
    const QString host = m_url.host(QUrl::EncodeUnicode);
    const int status = m_reply->statusCode();
    const bool afterInterim = status >= 100 && status < 200 && status != 101;

    switch (o.result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return u"the name %1 was not found"_s.arg(host);
    case CURLE_COULDNT_RESOLVE_PROXY:
        return u"the proxy's name %1 was not found"_s.arg(m_proxy.host);
    case CURLE_COULDNT_CONNECT:
        switch (connectErrorOf(o.osError)) {
        case ConnectError::refused:
            return connectPeer + u" refused the connection"_s;
        case ConnectError::unreachable:
            return connectPeer + u" cannot be reached: the network is unreachable"_s;
        case ConnectError::other:
            break;
        }
        return u"the connection to "_s + connectPeer + u" failed"_s;
    case CURLE_PROXY:
        switch (static_cast<CURLproxycode>(o.proxyError)) {
        case CURLPX_RESOLVE_HOST:
            return u"the proxy could not find the server %1"_s.arg(host);
        case CURLPX_REQUEST_FAILED:
        case CURLPX_REPLY_CONNECTION_REFUSED:
        case CURLPX_REPLY_HOST_UNREACHABLE:
        case CURLPX_REPLY_NETWORK_UNREACHABLE:
        case CURLPX_REPLY_TTL_EXPIRED:
            return u"the proxy could not connect to the server"_s;
        case CURLPX_NO_AUTH:
        case CURLPX_SEND_AUTH:
        case CURLPX_RECV_AUTH:
        case CURLPX_USER_REJECTED:
        case CURLPX_REPLY_NOT_ALLOWED:
            return u"the proxy did not accept the credentials it was given"_s;
        case CURLPX_CLOSED:
            return u"the proxy closed the connection"_s;
        default:
            return u"the proxy's answer could not be understood"_s;
        }
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: {
        // Before a tunnel stands, a TLS proxy's own handshake is the one.
        const QString peer =
            m_proxy.overTls() && o.connectCode == 0 ? connectPeer : u"the server"_s;
        return u"the secure connection to "_s + peer + u" failed: "_s +
               (o.result == CURLE_PEER_FAILED_VERIFICATION ? u"its certificate is not trusted"_s
                                                           : u"the handshake failed"_s);
    }
    default:
        break;
    }

    // libcurl 7.88 bounds the head of an answer, and says so only in words.
    if (o.detail.startsWith("Too large response headers"))
        return u"the head of the server's answer is larger than 300 KiB"_s;
    if (o.connectCode >= 300) {
        QString reason = u"the proxy answered "_s + QString::number(o.connectCode);
        if (status == o.connectCode && !m_reply->reasonPhrase().isEmpty())
            reason += u' ' + reasonPhrase(m_reply->reasonPhrase());
        return reason;
    }
    if (afterInterim)
        return answerPeer +
               u" closed the connection after an interim answer, before its final one"_s;
    switch (o.result) {
    case CURLE_GOT_NOTHING:
        return answerPeer + u" closed the connection without answering"_s;
    case CURLE_PARTIAL_FILE:
        if (m_reply->fieldValues("Transfer-Encoding").toLower().contains("chunked"))
            return u"the connection closed before the whole page arrived (its last chunk is "
                   "missing)"_s;
        if (o.contentLength >= 0 && o.received < o.contentLength)
            return u"the connection closed before the whole page arrived (%1 bytes are missing)"_s
                .arg(o.contentLength - o.received);
        return u"the connection closed before the whole page arrived"_s;
    case CURLE_RECV_ERROR:
        // libcurl's chunked reader names the damage only in its message.
        if (o.detail.contains("chunked-encoding")) {
            if (o.detail.contains("hexadecimal"))
                return u"the server's chunked answer is damaged: a chunk size is not a number"_s;
            if (o.detail.contains("Malformed"))
                return u"the server's chunked answer is damaged: a chunk is longer than its size "
                       "says"_s;
            return u"the server's chunked answer is damaged"_s;
        }
        return u"the connection to "_s + answerPeer + u" broke off"_s;
    case CURLE_SEND_ERROR:
        return u"the connection to "_s + connectPeer + u" broke off"_s;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return answerPeer + u"'s answer is not HTTP"_s;
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return u"the server's HTTP/2 answer could not be read"_s;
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
    const QString location = QString::fromUtf8(m_reply->fieldValues("Location")).trimmed();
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
    const QByteArray contentType = m_reply->fieldValues("Content-Type");
    // A browser builds no HTML document from an image or a text file: such a
    // body leaves an empty page, in which no element has a name or a value.
    if (!isHtml(contentType, m_reply->fieldValues("X-Content-Type-Options"), m_body))
        m_body = QByteArray();
    dropReply();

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
    dropReply();
    if (std::shared_ptr<HtmlParseJob> parse = std::exchange(m_parse, nullptr))
        parse->cancel();
    m_decoder.reset();
    m_body = QByteArray();
}

void PageLoader::dropReply()
{
    Transfer* reply = std::exchange(m_reply, nullptr);
    if (!reply)
        return;
    disconnect(reply, nullptr, this, nullptr);
    // Aborted from the event loop, not here: this may run inside the
    // transfer's own signal.
    QMetaObject::invokeMethod(reply, &Transfer::abort, Qt::QueuedConnection);
    reply->deleteLater();
}

void PageLoader::setReadyState(ReadyState state)
{
    if (m_readyState == state)
        return;
    m_readyState = state;
    emit readyStateChanged(state);
}

} // namespace web
