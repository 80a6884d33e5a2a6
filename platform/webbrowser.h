#pragma once

#include <QWidget>

#include <chrono>

#include "web/http/pageloader.h"

namespace platform {

// The browser control the window's design hides off screen. It shows
// nothing: it offers the control's own calls (Navigate, ReadyState, Document,
// Stop) over the page loader in web/, which does the work.
class WebBrowser final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebBrowser)

public:
    using Failure = web::PageLoader::Failure;

    explicit WebBrowser(QWidget* parent = nullptr);
    ~WebBrowser() override;

    // Starts loading address and returns at once; abandons any load under way.
    void Navigate(const QString& address) { m_loader.load(address); }
    web::ReadyState ReadyState() const { return m_loader.readyState(); }
    // The last page that loaded successfully; nullptr before any, and after
    // a failed load.
    const web::HtmlDocument* Document() const { return m_loader.document(); }
    void Stop() { m_loader.stop(); }

    bool failed() const { return m_loader.failed(); }
    Failure failure() const { return m_loader.failure(); }
    // A short English reason for the user.
    QString failureReason() const { return m_loader.failureReason(); }
    void setDeadline(std::chrono::milliseconds deadline) { m_loader.setDeadline(deadline); }

signals:
    void readyStateChanged(web::ReadyState state);

private:
    web::PageLoader m_loader;
};

} // namespace platform
