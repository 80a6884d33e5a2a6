#include "web/http/pageloader.h"

#include <utility>

#include <QNetworkProxy>

#include "web/html/parsejob.h"
#include "web/html/parser.h"
#include "web/http/contentcoding.h"
#include "web/http/contenttype.h"
#include "web/http/httpexchange.h"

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

constexpr qint64 readBufferBytes = 64 * 1024; // read at a time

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
    m_proxies = ProxyEnvironment::fromProcess();
    if (const QString refusal = chooseProxy(url, m_proxies).refusal; !refusal.isEmpty()) {
        // Never directly instead: the user asked for a proxy.
        setReadyState(ReadyState::loading);
        if (generation == m_generation)
            fail(Failure::network, refusal);
        return;
    }
    m_loadDeadline = m_deadline;
    m_loadDeadlineAt = QDeadlineTimer(m_loadDeadline, Qt::PreciseTimer);
    m_deadlineTimer.start(m_loadDeadline);
    request(url);
    setReadyState(ReadyState::loading);
}

void PageLoader::stop()
{
    if (m_readyState == ReadyState::loading)
        fail(Failure::aborted, u"the load was stopped"_s);
}

void PageLoader::request(const QUrl& url)
{
    m_url = url;
    m_statusChecked = false;
    m_decoder.reset();
    m_body = QByteArray();

    // No cache anywhere: every navigation reaches the server, as a reload
    // does; redirects are ours to vet (scheme, downgrade and count).
    const HttpExchange::Headers headers{
        // Offering codings ourselves keeps them ours to undo, within the cap.
        {"Accept-Encoding", ContentDecoder::acceptedCodings()},
        {"Cache-Control", "no-cache"},
        {"Pragma", "no-cache"},
    };
    auto* reply = new HttpExchange(this);
    m_reply = reply;
    connect(reply, &HttpExchange::headReceived, this, [this, reply] {
        if (reply == m_reply)
            onMetaDataChanged();
    });
    connect(reply, &HttpExchange::readyRead, this, [this, reply] {
        if (reply == m_reply)
            onReadyRead();
    });
    connect(reply, &HttpExchange::finished, this, [this, reply] {
        if (reply == m_reply)
            onFinished();
    });
    // Always the proxy chosen for this address, never Qt's own choice, which
    // would ask the desktop's settings (libproxy).
    reply->start(url, headers, chooseProxy(url, m_proxies).proxy);
}

void PageLoader::onMetaDataChanged()
{
    checkStatus();
}

void PageLoader::onReadyRead()
{
    if (checkStatus())
        readBody();
}

void PageLoader::onFinished()
{
    if (!checkStatus() || !readBody())
        return;
    if (m_reply->failed()) {
        fail(Failure::network, m_reply->errorString());
        return;
    }
    if (!m_statusChecked) {
        fail(Failure::network, u"the server's answer is not HTTP"_s);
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
        return true;
    if (!m_reply->hasHead())
        return true; // not known yet
    m_statusChecked = true;
    const int code = m_reply->statusCode();
    if (code == 200) {
        const QByteArray coding = m_reply->rawHeader("Content-Encoding");
        if (!ContentDecoder::isSupported(coding)) {
            fail(Failure::network,
                 u"the server sent the page in an unknown coding: "_s + reasonPhrase(coding));
            return false;
        }
        m_decoder = std::make_unique<ContentDecoder>(coding);
        return true;
    }
    if (isRedirect(code) && m_reply->hasRawHeader("Location")) {
        followRedirect();
        return false;
    }
    // Whatever the body holds: an error page is no page.
    const QString phrase = reasonPhrase(m_reply->reasonPhrase());
    // A proxy given the whole address answers 407 itself; anything else it
    // passes on from the server.
    const bool fromProxy = code == 407 && m_reply->throughProxy();
    QString reason =
        (fromProxy ? u"the proxy answered "_s : u"the server answered "_s) + QString::number(code);
    if (!phrase.isEmpty())
        reason += u' ' + phrase;
    fail(Failure::status, reason);
    return false;
}

bool PageLoader::readBody()
{
    if (!m_decoder)
        return true; // the status is not known yet
    while (m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(readBufferBytes);
        if (chunk.isEmpty())
            break;
        switch (m_decoder->feed(chunk, m_body, maxPageBytes)) {
        case ContentDecoder::Result::ok:
            break;
        case ContentDecoder::Result::tooLarge:
            fail(Failure::tooLarge, u"the page is larger than %1 KiB"_s.arg(maxPageBytes / 1024));
            return false;
        case ContentDecoder::Result::damaged:
            fail(Failure::network, u"the page's compressed data is damaged"_s);
            return false;
        }
    }
    return true;
}

void PageLoader::followRedirect()
{
    const QString location = QString::fromUtf8(m_reply->rawHeader("Location")).trimmed();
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
    if (const QString proxyRefusal = chooseProxy(target, m_proxies).refusal;
        !proxyRefusal.isEmpty()) {
        fail(Failure::network, proxyRefusal);
        return;
    }

    ++m_redirects;
    dropReply();
    request(target);
}

void PageLoader::startParse()
{
    const QByteArray contentType = m_reply->rawHeader("Content-Type");
    // A browser builds no HTML document from an image or a text file: such a
    // body leaves an empty page, in which no element has a name or a value.
    if (!isHtml(contentType, m_reply->rawHeader("X-Content-Type-Options"), m_body))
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
    HttpExchange* reply = std::exchange(m_reply, nullptr);
    if (!reply)
        return;
    disconnect(reply, nullptr, this, nullptr);
    // Aborted from the event loop, not here: this may run inside one of the
    // reply's own signals, where an abort confuses Qt's bookkeeping.
    QMetaObject::invokeMethod(reply, &HttpExchange::abort, Qt::QueuedConnection);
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
