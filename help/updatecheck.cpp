#include "help/updatecheck.h"

#include <QCoreApplication>
#include <QWidget>

#include "help/versionnumber.h"
#include "platform/webbrowser.h"

namespace help {

namespace {

QString crlf()
{
    return QStringLiteral("\r\n");
}

QString latest()
{
    return QStringLiteral("You have the latest version of this application ! ");
}

} // namespace

UpdatePages publishedPages()
{
    // Set when the program is configured: VANTOREL_VERSION_PAGE and
    // VANTOREL_DOWNLOAD_PAGE in CMakeLists.txt.
    return {QStringLiteral(VANTOREL_VERSION_PAGE), QStringLiteral(VANTOREL_DOWNLOAD_PAGE)};
}

UpdateCheck::UpdateCheck(QWidget& window, platform::WebBrowser& browser,
                         platform::MessagePresenter present, UpdatePages pages)
    : m_window(window), m_browser(browser), m_present(std::move(present)), m_pages(std::move(pages))
{
}

void UpdateCheck::windowClosing()
{
    m_closing = true;
    m_browser.Stop(); // also wakes the wait below
}

void UpdateCheck::fail(const QString& why) const
{
    m_present(platform::MessageIcon::warning,
              QStringLiteral("Sorry ! the check for updates failed. ") + crlf() + crlf() + why +
                  crlf() + QStringLiteral("Please try again later."));
}

void UpdateCheck::lookforupdatesClick()
{
    myversion = VANTOREL_VERSION_NUMBER;
    m_window.setCursor(Qt::WaitCursor);
    m_browser.Navigate(m_pages.versionPage);

    // Blocks until some event arrives (the browser signals each change of its
    // state), so the wait costs nothing while the page is on its way.
    while (m_browser.ReadyState() != web::ReadyState::complete && !m_closing)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    m_window.unsetCursor();
    if (m_closing)
        return;

    using Failure = platform::WebBrowser::Failure;
    if (m_browser.failed()) {
        if (m_browser.failure() == Failure::timeout)
            fail(QStringLiteral("The update page did not answer within 15 seconds."));
        else
            fail(QStringLiteral("The update page could not be loaded (") +
                 m_browser.failureReason() + QStringLiteral(")."));
        return;
    }

    // Nothing runs between the equality and the newer test, so one read of
    // the page serves both.
    const std::optional<double> published = versionOnPage(m_browser.Document());
    if (!published) {
        fail(QStringLiteral("The update page holds no readable version number."));
        return;
    }
    if (*published == myversion) {
        m_present(platform::MessageIcon::information, latest());
        return;
    }
    if (myversion < *published) {
        m_present(platform::MessageIcon::information,
                  QStringLiteral("Good news ! a new version of this application is available ! ") +
                      crlf() + crlf() + QStringLiteral("Visit  ") + m_pages.downloadPage +
                      QStringLiteral("  for the new version !"));
        return;
    }
    // An older number than ours: the user already has the newest published.
    m_present(platform::MessageIcon::information, latest());
}

} // namespace help
