/*
 * Adapts a PageLoader to the Engine interface: calls go straight down to the loader, and its state
 * changes come back up through one replaceable callback.
 */
#include "web/pageengine.h"

#include "web/http/pageloader.h"

namespace web {

namespace {

class PageEngine final : public Engine
{
    Q_DISABLE_COPY_MOVE(PageEngine)

public:
    PageEngine()
    {
        // The loader is both sender and context, so the connection, and the this it captures, ends
        // with the loader this engine owns.
        QObject::connect(&m_loader, &PageLoader::readyStateChanged, &m_loader,
                         [this](ReadyState state) {
                             // Empty until setStateCallback stores one, and again if it is handed
                             // an empty one; calling an empty std::function would throw.
                             if (m_callback)
                                 m_callback(state);
                         });
    }

    void setStateCallback(std::function<void(ReadyState)> callback) override
    {
        m_callback = std::move(callback);
    }
    void load(const QString& address) override { m_loader.load(address); }
    ReadyState readyState() const override { return m_loader.readyState(); }
    const Document* document() const override { return m_loader.document(); }
    void stop() override { m_loader.stop(); }
    LoadFailure failure() const override { return m_loader.failure(); }
    QString failureReason() const override { return m_loader.failureReason(); }
    void setDeadline(std::chrono::milliseconds deadline) override
    {
        m_loader.setDeadline(deadline);
    }

private:
    PageLoader m_loader;
    std::function<void(ReadyState)> m_callback;
};

} // namespace

std::unique_ptr<Engine> makePageEngine()
{
    return std::make_unique<PageEngine>();
}

} // namespace web
