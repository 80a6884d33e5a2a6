#pragma once

#include <QByteArray>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "web/html/document.h"

class QObject;

namespace web {

// Parses one page on a thread of its own, so that the GUI stays responsive
// through seconds of hostile markup. Nobody ever waits for that thread: it is
// detached, stops soon after cancel(), and hands its result to the receiver's
// thread through the receiver's event queue.
class HtmlParseJob final : public std::enable_shared_from_this<HtmlParseJob>
{
    Q_DISABLE_COPY_MOVE(HtmlParseJob)
    struct Private;

public:
    enum class Outcome { parsed, tooComplex, failed };
    // Runs on the receiver's thread; document is null unless the outcome is parsed.
    using Done = std::function<void(Outcome outcome, std::shared_ptr<const HtmlDocument> document)>;

    // Generous: gumbo's parse and our walks need little stack today (the tree
    // is freed by our arena, not by gumbo's recursive gumbo_destroy_output),
    // but gumbo's stack use is not ours to promise.
    static constexpr std::size_t stackSize = std::size_t{64} * 1024 * 1024;

    // nullptr when no thread could be started. The receiver must call
    // cancel() before it is destroyed.
    static std::shared_ptr<HtmlParseJob> start(QObject* receiver, QByteArray page,
                                               QByteArray contentType, Done done);

    HtmlParseJob(Private, QObject* receiver, QByteArray page, QByteArray contentType, Done done);
    ~HtmlParseJob();

    // Afterwards done is never called. Returns at once.
    void cancel();

    // Parse threads that have not yet ended, in this process.
    static int running();

private:
    void run();

    std::mutex m_mutex;
    QObject* m_receiver; // guarded by m_mutex; null once cancelled
    std::atomic<bool> m_cancelled{false};
    QByteArray m_page;
    QByteArray m_contentType;
    Done m_done;
};

} // namespace web
