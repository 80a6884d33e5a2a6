#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QByteArray>

#include "web/html/document.h"

class QObject;
class QThreadPool;

namespace web {

class HtmlParsePool;

// Parses one page on a thread of a pool that the receiver owns, so that the
// GUI stays responsive through seconds of hostile markup, and hands the
// outcome to the receiver's thread through the receiver's event queue.
class HtmlParseJob final : public std::enable_shared_from_this<HtmlParseJob>
{
    Q_DISABLE_COPY_MOVE(HtmlParseJob)
    struct Private;

public:
    enum class Outcome { parsed, tooManyAttributes, overMemoryLimit, outOfMemory, noThread };
    // Runs on the receiver's thread; document is null unless the outcome is parsed.
    using Done = std::function<void(Outcome outcome, std::shared_ptr<const HtmlDocument> document)>;

    // Never null. When the pool has no thread to spare, done gets noThread,
    // through the event queue too. The receiver must call cancel(), or let
    // the pool go, before it is destroyed.
    static std::shared_ptr<HtmlParseJob> start(HtmlParsePool& pool, QObject* receiver,
                                               QByteArray page, QByteArray contentType, Done done);

    HtmlParseJob(Private, QObject* receiver, QByteArray page, QByteArray contentType, Done done);
    ~HtmlParseJob();

    // Afterwards done is never called. Returns at once.
    void cancel();

    // Parses started and not yet ended, in this process.
    static int running();

private:
    friend class HtmlParsePool;
    enum class Stage { waiting, begun, givenUp };

    void run();
    void deliver(Outcome outcome, std::shared_ptr<const HtmlDocument> document);
    // Counts the job out when its thread has not begun it; it never will now.
    void giveUpWaiting();

    std::atomic<Stage> m_stage{Stage::waiting};
    std::mutex m_mutex;
    QObject* m_receiver; // guarded by m_mutex; null once cancelled
    std::atomic<bool> m_cancelled{false};
    QByteArray m_page;
    QByteArray m_contentType;
    Done m_done;
};

// The threads of one owner's parses, kept as a member of the receiver so that
// it goes first. Its destruction cancels every job started on it and waits
// for them: a cancelled parse stops within milliseconds, at the parser's next
// allocation.
class HtmlParsePool final
{
    Q_DISABLE_COPY_MOVE(HtmlParsePool)

public:
    // Generous: gumbo's parse and our walks need little stack today (the tree
    // is freed by our arena, not by gumbo's recursive gumbo_destroy_output),
    // but gumbo's stack use is not ours to promise.
    static constexpr std::size_t stackSize = std::size_t{64} * 1024 * 1024;
    // Room for a new parse beside cancelled ones that are still winding down.
    static constexpr int maxThreads = 4;
    // Qt's pool takes a thread it failed to create for one that is starting,
    // and would wait for its task for ever. Past this, the destruction gives
    // up the tasks that have not begun and leaves the pool behind.
    static constexpr std::chrono::milliseconds giveUpAfter{2000};

    HtmlParsePool();
    ~HtmlParsePool();

    QThreadPool& threads() { return *m_threads; }

private:
    friend class HtmlParseJob;

    std::unique_ptr<QThreadPool> m_threads;
    std::vector<std::weak_ptr<HtmlParseJob>> m_jobs; // used from the owner's thread only
};

} // namespace web
