#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include <QByteArray>

#include "web/html/document.h"

class QObject;
class QThreadPool;

namespace web {

// Parses one page on a thread of a pool that the receiver owns, so that the
// GUI stays responsive through seconds of hostile markup, and hands the
// outcome to the receiver's thread through the receiver's event queue. The
// pool's destruction waits for its parses, so the receiver cancels first: a
// cancelled parse stops within milliseconds, at the parser's next allocation.
class HtmlParseJob final : public std::enable_shared_from_this<HtmlParseJob>
{
    Q_DISABLE_COPY_MOVE(HtmlParseJob)
    struct Private;

public:
    enum class Outcome { parsed, tooManyAttributes, overMemoryLimit, outOfMemory, noThread };
    // Runs on the receiver's thread; document is null unless the outcome is parsed.
    using Done = std::function<void(Outcome outcome, std::shared_ptr<const HtmlDocument> document)>;

    // Generous: gumbo's parse and our walks need little stack today (the tree
    // is freed by our arena, not by gumbo's recursive gumbo_destroy_output),
    // but gumbo's stack use is not ours to promise.
    static constexpr std::size_t stackSize = std::size_t{64} * 1024 * 1024;
    // Room for a new parse beside cancelled ones that are still winding down.
    static constexpr int threadsPerPool = 4;

    // Gives a pool's threads the parser's stack; call it before the first start().
    static void preparePool(QThreadPool& pool);

    // Never null. When the pool has no thread to spare, done gets noThread,
    // through the event queue too. The receiver must call cancel() before
    // it is destroyed.
    static std::shared_ptr<HtmlParseJob> start(QThreadPool& pool, QObject* receiver,
                                               QByteArray page, QByteArray contentType, Done done);

    HtmlParseJob(Private, QObject* receiver, QByteArray page, QByteArray contentType, Done done);
    ~HtmlParseJob();

    // Afterwards done is never called. Returns at once.
    void cancel();

    // Parses started and not yet ended, in this process.
    static int running();

private:
    void run();
    void deliver(Outcome outcome, std::shared_ptr<const HtmlDocument> document);

    std::mutex m_mutex;
    QObject* m_receiver; // guarded by m_mutex; null once cancelled
    std::atomic<bool> m_cancelled{false};
    QByteArray m_page;
    QByteArray m_contentType;
    Done m_done;
};

} // namespace web
