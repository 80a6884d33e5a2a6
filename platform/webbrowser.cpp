/*
 * Passes calls on to a web engine that the first Navigate creates and later ones reuse. Until
 * there is one, the widget answers for itself from m_noEngine: empty reads as nothing started, a
 * reason reads as a load that is complete and failed. A deadline set early is kept and handed over
 * on creation.
 */
#include "platform/webbrowser.h"

#include <QPalette>

namespace platform {

WebBrowser::WebBrowser(QWidget* parent) : QWidget(parent)
{
    // Off screen and without input: Tab never lands here.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
}

WebBrowser::~WebBrowser() = default;

void WebBrowser::Navigate(const QString& address)
{
    if (!m_engine) {
        // A module that could not be loaded is tried again on the next page.
        m_noEngine.clear();
        m_engine = web::makeEngine(&m_noEngine);
        if (!m_engine) {
            // No engine exists to report the end of this load, so the widget signals it itself.
            emit readyStateChanged(web::ReadyState::complete);
            return;
        }
        if (m_deadline.count() > 0)
            m_engine->setDeadline(m_deadline);
        // Installed before load, so that state changes made during that call are signalled too.
        m_engine->setStateCallback(
            [this](web::ReadyState state) { emit readyStateChanged(state); });
    }
    m_engine->load(address);
}

web::ReadyState WebBrowser::ReadyState() const
{
    if (m_engine)
        return m_engine->readyState();
    return m_noEngine.isEmpty() ? web::ReadyState::uninitialized : web::ReadyState::complete;
}

const web::Document* WebBrowser::Document() const
{
    return m_engine ? m_engine->document() : nullptr;
}

void WebBrowser::Stop()
{
    if (m_engine)
        m_engine->stop();
}

WebBrowser::Failure WebBrowser::failure() const
{
    if (m_engine)
        return m_engine->failure();
    return m_noEngine.isEmpty() ? Failure::none : Failure::noEngine;
}

QString WebBrowser::failureReason() const
{
    return m_engine ? m_engine->failureReason() : m_noEngine;
}

void WebBrowser::setDeadline(std::chrono::milliseconds deadline)
{
    m_deadline = deadline;
    if (m_engine)
        m_engine->setDeadline(deadline);
}

} // namespace platform
