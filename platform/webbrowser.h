#pragma once

#include <chrono>
#include <memory>

#include <QString>
#include <QWidget>

#include "web/engine.h"

namespace platform {

// The browser control the window's design hides off screen. It shows
// nothing: it offers the control's own calls (Navigate, ReadyState, Document,
// Stop) over the web engine, which does the work. The engine comes from the
// program's network module, loaded on the first Navigate (web/engine.h); if
// the module cannot be loaded, that load fails with the reason.
class WebBrowser final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebBrowser)

public:
    using Failure = web::LoadFailure;

    explicit WebBrowser(QWidget* parent = nullptr);
    ~WebBrowser() override;

    // Starts loading address and returns at once; abandons any load under way.
    void Navigate(const QString& address);
    web::ReadyState ReadyState() const;
    // The last page that loaded successfully; nullptr before any, and after
    // a failed load.
    const web::Document* Document() const;
    void Stop();

    bool failed() const { return failure() != Failure::none; }
    Failure failure() const;
    // A short English reason for the user.
    QString failureReason() const;
    void setDeadline(std::chrono::milliseconds deadline);
    // The bound of each load: the one set, or the engine's default.
    std::chrono::milliseconds deadline() const
    {
        return m_deadline.count() > 0 ? m_deadline : web::defaultLoadDeadline;
    }

signals:
    void readyStateChanged(web::ReadyState state);

private:
    std::unique_ptr<web::Engine> m_engine;
    std::chrono::milliseconds m_deadline{0}; // zero: the engine's own
    // Why the last Navigate found no engine; empty while there is one.
    QString m_noEngine;
};

} // namespace platform
