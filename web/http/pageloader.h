#pragma once

// One load, from load() (the browser's Navigate) to ReadyState::complete.
//
// load() refuses anything but an http or https address with a host, reads
// the proxy variables anew (proxy.h), starts the deadline and hands the
// request to a Transfer (transfer.h): libcurl in the event loop, which looks
// the host up, tries every address, reads past interim 1xx replies and
// undoes the chunked framing. The state is loading from here on. The body
// comes through onBody() inside libcurl's callback: checkStatus() looks at
// the final head first, then the content coding is undone as the bytes come
// (contentcoding.h) and the transfer is stopped at maxPageBytes. Once it has
// finished, onFinished() follows a redirect on the same transfer (vetted:
// scheme, https to http, count), fails any status but 200 and any failure of
// the transfer with a reason that says who failed, and startParse() keeps the
// body only if it is HTML (contenttype.h) and gives it to a parse job on the
// loader's own pool (web/html/parsejob.h); the job's result comes back
// through the event loop to onParsed(), which keeps the document. Every way
// out, success or any Failure, ends in the complete state, and the deadline
// never fires before its time.

#include <chrono>
#include <memory>

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "web/engine.h"
#include "web/html/document.h"
#include "web/html/parsejob.h"
#include "web/http/proxy.h"
#include "web/page.h"

namespace web {

class ContentDecoder;
class Transfer;

// Loads one page at a time and exposes the parsed page, nothing more. It
// loads only http and https, never from a cache, and never runs a script.
class PageLoader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageLoader)

public:
    using Failure = LoadFailure;

    static constexpr qsizetype maxPageBytes = 256 * 1024; // after any decompression
    static constexpr int maxRedirects = 5;
    static constexpr std::chrono::milliseconds defaultDeadline = defaultLoadDeadline;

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

    // For tests: the certificates trusted instead of the system's (PEM), from
    // the next load on.
    static void setTrustedCertificates(const QByteArray& pem);

signals:
    void readyStateChanged(web::ReadyState state);

private:
    void request(const QUrl& url, ProxySetting proxy);
    bool onBody(QByteArrayView data);
    void onFinished();
    void onDeadline();
    void startParse();
    void onParsed(quint64 generation, std::shared_ptr<const HtmlDocument> document, Failure failure,
                  const QString& reason);
    // Looks at the final head once; false when the body is not wanted.
    bool checkStatus();
    void followRedirect();

    // Who failed, as far as the loader can know (the table at sides()).
    enum class Peer { server, proxy, either };
    struct Sides
    {
        Peer hop;             // the other end of our connection, until a tunnel stands
        Peer answer;          // who writes the answer we read
        Peer closer;          // who can end or break the connection that carries it
        bool forward = false; // an HTTP proxy given the whole address answers for the server
    };
    Sides sides() const;
    static QString named(Peer peer);
    static QString possessive(Peer peer);
    // Why the transfer failed, in words that say who failed.
    QString transferFailure() const;
    QString statusFailure(int code) const;
    // What checkStatus() refused in the head, worded once the transfer is over.
    QString headFailure() const;
    void fail(Failure failure, const QString& reason);
    void abandon();
    void dropTransfer();
    void setReadyState(ReadyState state);

    ProxySetting m_proxy; // as the environment was when the hop started
    QTimer m_deadlineTimer;
    std::chrono::milliseconds m_deadline = defaultDeadline;
    std::chrono::milliseconds m_loadDeadline = defaultDeadline; // the one the load under way has
    QDeadlineTimer m_loadDeadlineAt;

    quint64 m_generation = 0; // one per load(), so that nothing stale lands
    Transfer* m_transfer = nullptr;
    QUrl m_url;
    int m_redirects = 0;
    bool m_statusChecked = false;
    bool m_statusOk = false;
    // What the body's reader found wrong, inside libcurl's callback; the load
    // fails with it once the transfer has returned.
    Failure m_bodyFailure = Failure::none;
    QString m_bodyFailureReason;
    enum class HeadFault { none, transferCoding, contentLength, contentCoding };
    HeadFault m_headFault = HeadFault::none;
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
