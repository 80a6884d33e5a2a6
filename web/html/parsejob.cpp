#include "web/html/parsejob.h"

#include <new>

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include "web/html/parser.h"

namespace web {

namespace {

std::atomic<int> runningJobs{0};

} // namespace

struct HtmlParseJob::Private
{
};

HtmlParseJob::HtmlParseJob(Private, QObject* receiver, QByteArray page, QByteArray contentType,
                           Done done)
    : m_receiver(receiver), m_page(std::move(page)), m_contentType(std::move(contentType)),
      m_done(std::move(done))
{
}

HtmlParseJob::~HtmlParseJob() = default;

std::shared_ptr<HtmlParseJob> HtmlParseJob::start(HtmlParsePool& pool, QObject* receiver,
                                                  QByteArray page, QByteArray contentType,
                                                  Done done)
{
    auto job = std::make_shared<HtmlParseJob>(Private{}, receiver, std::move(page),
                                              std::move(contentType), std::move(done));
    std::erase_if(pool.m_jobs,
                  [](const std::weak_ptr<HtmlParseJob>& old) { return old.expired(); });
    pool.m_jobs.push_back(job);
    runningJobs.fetch_add(1);
    // The task's own reference keeps the job alive while it runs.
    if (!pool.threads().tryStart([job] {
            Stage waiting = Stage::waiting;
            if (!job->m_stage.compare_exchange_strong(waiting, Stage::begun))
                return; // given up, and counted out, already
            job->run();
            runningJobs.fetch_sub(1);
        })) {
        runningJobs.fetch_sub(1);
        job->m_stage.store(Stage::givenUp);
        job->deliver(Outcome::noThread, nullptr);
    }
    return job;
}

void HtmlParseJob::giveUpWaiting()
{
    Stage waiting = Stage::waiting;
    if (m_stage.compare_exchange_strong(waiting, Stage::givenUp))
        runningJobs.fetch_sub(1);
}

void HtmlParseJob::cancel()
{
    const std::lock_guard lock(m_mutex);
    m_receiver = nullptr;
    m_cancelled.store(true);
}

int HtmlParseJob::running()
{
    return runningJobs.load();
}

void HtmlParseJob::run()
{
    Outcome outcome = Outcome::parsed;
    std::shared_ptr<const HtmlDocument> document;
    // Only running out of memory is an outcome; any other exception is a
    // fault of ours and goes on to end the program.
    try {
        ParseResult result = parseHtmlPage(m_page, m_contentType, &m_cancelled);
        switch (result.outcome) {
        case ParseOutcome::parsed:
            document = std::move(result.document);
            break;
        case ParseOutcome::tooManyAttributes:
            outcome = Outcome::tooManyAttributes;
            break;
        case ParseOutcome::overMemoryLimit:
            outcome = Outcome::overMemoryLimit;
            break;
        case ParseOutcome::cancelled:
            return; // nobody waits for it
        }
    } catch (const std::bad_alloc&) {
        document.reset();
        outcome = Outcome::outOfMemory;
    }
    m_page = QByteArray();
    deliver(outcome, std::move(document));
}

void HtmlParseJob::deliver(Outcome outcome, std::shared_ptr<const HtmlDocument> document)
{
    // The lock keeps the receiver alive while the result is posted to it; once
    // posted, the receiver's destruction discards the event with it.
    const std::lock_guard lock(m_mutex);
    if (!m_receiver)
        return;
    QMetaObject::invokeMethod(
        m_receiver,
        [job = shared_from_this(), outcome, document = std::move(document)] {
            if (!job->m_cancelled.load())
                job->m_done(outcome, document);
        },
        Qt::QueuedConnection);
}

HtmlParsePool::HtmlParsePool() : m_threads(std::make_unique<QThreadPool>())
{
    m_threads->setStackSize(static_cast<uint>(stackSize));
    m_threads->setMaxThreadCount(maxThreads);
}

HtmlParsePool::~HtmlParsePool()
{
    for (const std::weak_ptr<HtmlParseJob>& started : m_jobs)
        if (const std::shared_ptr<HtmlParseJob> job = started.lock())
            job->cancel();
    if (m_threads->waitForDone(static_cast<int>(giveUpAfter.count())))
        return;
    for (const std::weak_ptr<HtmlParseJob>& started : m_jobs)
        if (const std::shared_ptr<HtmlParseJob> job = started.lock())
            job->giveUpWaiting();
    // Left behind: every job is cancelled, so nothing it still runs reaches a receiver.
    (void)m_threads.release();
}

} // namespace web
