#pragma once

// One load, from load() (the browser's Navigate) to ReadyState::complete.
//
// load() refuses anything but an http or https address with a host, reads
// the proxy variables anew (proxy.h), starts the deadline and hands the
// request to an HttpExchange (httpexchange.h): our own HTTP/1.1 exchange,
// which looks the host up on a thread nobody waits for (hostlookup.h) and
// reads past interim 1xx replies. The state is loading from here on.
// checkStatus() looks at the final head: a redirect starts a new exchange
// (vetted: scheme, https to http, count), any status but 200 fails the load.
// readBody() undoes the content coding as the bytes come (contentcoding.h)
// and stops at maxPageBytes. Once the body is whole, startParse() keeps it
// only if it is HTML (contenttype.h) and gives it to a parse job on the
// loader's own pool (web/html/parsejob.h); the job's result comes back
// through the event loop to onParsed(), which keeps the document. Every way
// out, success or any Failure, ends in the complete state, and the deadline
// never fires before its time.

#include <chrono>
#include <memory>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "web/html/document.h"
#include "web/html/parsejob.h"
#include "web/http/proxy.h"
#include "web/page.h"

namespace web {

class ContentDecoder;
class HttpExchange;

// Loads one page at a time and exposes the parsed page, nothing more. It
// loads only http and https, never from a cache, and never runs a script.
class PageLoader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageLoader)

public:
    // timeout: the page had not arrived by the deadline; parseTimeout: it had,
    // but reading it outlasted the deadline.
    enum class Failure {
        none,
        address,
        network,
        status,
        redirect,
        tooLarge,
        timeout,
        parseTimeout,
        aborted
    };
    Q_ENUM(Failure)

    static constexpr qsizetype maxPageBytes = 256 * 1024; // after any decompression
    static constexpr int maxRedirects = 5;
    static constexpr std::chrono::milliseconds defaultDeadline{15000};

    explicit PageLoader(QObject* parent = nullptr);
    ~PageLoader() override;

    // Starts loading address and returns at once; abandons any load under way.
    // An address that is not http or https fails at once, without a request.
    void load(const QString& address);
    // complete once the load has ended, whether it succeeded or failed.
    ReadyState readyState() const { return m_readyState; }
    // The last page that loaded successfully; nullptr before any, and after
    // a failed load.
    const HtmlDocument* document() const { return m_document.get(); }

    bool failed() const { return m_failure != Failure::none; }
    Failure failure() const { return m_failure; }
    // A short English reason for the user.
    QString failureReason() const { return m_failureReason; }

    // Abandons the load under way, which then ends as aborted.
    void stop();
    // Time from load() until the page must have arrived and been parsed;
    // applies from the next load() on.
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }
    std::chrono::milliseconds deadline() const { return m_deadline; }

    // True while a page that has arrived is being parsed off the GUI thread.
    bool isParsing() const { return m_parse != nullptr; }

signals:
    void readyStateChanged(web::ReadyState state);

private:
    void request(const QUrl& url);
    void onMetaDataChanged();
    void onReadyRead();
    void onFinished();
    void onDeadline();
    void startParse();
    void onParsed(quint64 generation, std::shared_ptr<const HtmlDocument> document, Failure failure,
                  const QString& reason);
    // Each returns false when it has ended the load.
    bool checkStatus();
    bool readBody();
    void followRedirect();
    void fail(Failure failure, const QString& reason);
    void abandon();
    void dropReply();
    void setReadyState(ReadyState state);

    ProxyEnvironment m_proxies; // as the environment was when the load started
    QTimer m_deadlineTimer;
    std::chrono::milliseconds m_deadline = defaultDeadline;
    std::chrono::milliseconds m_loadDeadline = defaultDeadline; // the one the load under way has
    QDeadlineTimer m_loadDeadlineAt;

    quint64 m_generation = 0; // one per load(), so that nothing stale lands
    HttpExchange* m_reply = nullptr;
    QUrl m_url;
    int m_redirects = 0;
    bool m_statusChecked = false;
    std::unique_ptr<ContentDecoder> m_decoder;
    QByteArray m_body; // decoded
    // Its destruction cancels the parses and waits for them.
    HtmlParsePool m_parsePool;
    std::shared_ptr<HtmlParseJob> m_parse;

    ReadyState m_readyState = ReadyState::uninitialized;
    std::shared_ptr<const HtmlDocument> m_document;
    Failure m_failure = Failure::none;
    QString m_failureReason;
};

} // namespace web
