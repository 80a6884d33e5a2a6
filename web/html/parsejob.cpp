#include "web/html/parsejob.h"

#include <QMetaObject>
#include <QObject>

#include <pthread.h>

#include "web/html/parser.h"

namespace web {

namespace {

std::atomic<int> runningThreads{0};

// A raw detached POSIX thread rather than a QThread: a QThread object has to
// outlive its thread and be deleted by someone, and at program exit, when a
// parse may still be running, nobody is left to do that.
class DetachedThreadAttributes final
{
    Q_DISABLE_COPY_MOVE(DetachedThreadAttributes)

public:
    explicit DetachedThreadAttributes(std::size_t stackSize)
    {
        pthread_attr_init(&m_attributes);
        pthread_attr_setstacksize(&m_attributes, stackSize);
        pthread_attr_setdetachstate(&m_attributes, PTHREAD_CREATE_DETACHED);
    }
    ~DetachedThreadAttributes() { pthread_attr_destroy(&m_attributes); }

    const pthread_attr_t* get() const { return &m_attributes; }

private:
    pthread_attr_t m_attributes{};
};

} // namespace

struct HtmlParseJob::Private
{
    static void* threadMain(void* argument)
    {
        {
            // The thread's own reference keeps the job alive while it runs.
            const std::unique_ptr<std::shared_ptr<HtmlParseJob>> job(
                static_cast<std::shared_ptr<HtmlParseJob>*>(argument));
            pthread_setname_np(pthread_self(), "html parse");
            (*job)->run();
        }
        runningThreads.fetch_sub(1);
        return nullptr;
    }
};

HtmlParseJob::HtmlParseJob(Private, QObject* receiver, QByteArray page, QByteArray contentType,
                           Done done)
    : m_receiver(receiver), m_page(std::move(page)), m_contentType(std::move(contentType)),
      m_done(std::move(done))
{
}

HtmlParseJob::~HtmlParseJob() = default;

std::shared_ptr<HtmlParseJob> HtmlParseJob::start(QObject* receiver, QByteArray page,
                                                  QByteArray contentType, Done done)
{
    auto job = std::make_shared<HtmlParseJob>(Private{}, receiver, std::move(page),
                                              std::move(contentType), std::move(done));
    auto threadReference = std::make_unique<std::shared_ptr<HtmlParseJob>>(job);
    const DetachedThreadAttributes attributes(stackSize);
    runningThreads.fetch_add(1);
    pthread_t thread{};
    if (pthread_create(&thread, attributes.get(), &Private::threadMain, threadReference.get()) !=
        0) {
        runningThreads.fetch_sub(1);
        return nullptr;
    }
    threadReference.release(); // the thread owns it now
    return job;
}

void HtmlParseJob::cancel()
{
    const std::lock_guard lock(m_mutex);
    m_receiver = nullptr;
    m_cancelled.store(true);
}

int HtmlParseJob::running()
{
    return runningThreads.load();
}

void HtmlParseJob::run()
{
    Outcome outcome = Outcome::failed;
    std::shared_ptr<const HtmlDocument> document;
    try {
        document = parseHtml(m_page, m_contentType, &m_cancelled);
        outcome = document ? Outcome::parsed : Outcome::tooComplex;
    } catch (...) {
        document.reset();
        outcome = Outcome::failed; // out of memory outside the parser's own limit
    }
    m_page = QByteArray();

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

} // namespace web
