#include "help/updatecheck.h"

#include <algorithm>

#include <QCoreApplication>
#include <QTimer>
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

// "15 seconds", "1 second", "0.3 seconds": the bound a message reports.
QString spoken(std::chrono::milliseconds bound)
{
    if (bound == std::chrono::seconds(1))
        return QStringLiteral("1 second");
    return QString::number(double(bound.count()) / 1000.0, 'g', 6) + QStringLiteral(" seconds");
}

QString notInTime(std::chrono::milliseconds bound)
{
    return QStringLiteral("The update page did not answer within ") + spoken(bound) +
           QStringLiteral(".");
}

// A check's wait outlasts its bound by this much, so that the browser, whose
// deadline is the same, speaks first about its own load: it knows whether
// the page had arrived.
constexpr std::chrono::milliseconds grace{250};

// The line of the failure message that says why, for a load that failed.
// deadline: the bound of the browser's load.
QString whyFailed(web::LoadFailure failure, const QString& reason,
                  std::chrono::milliseconds deadline)
{
    using Failure = web::LoadFailure;
    switch (failure) {
    case Failure::timeout:
        return notInTime(deadline);
    case Failure::parseTimeout:
        return QStringLiteral("The update page arrived but could not be read within ") +
               spoken(deadline) + QStringLiteral(".");
    case Failure::noEngine: // nothing was asked of the page
        return QStringLiteral("The check could not start: ") + reason + QStringLiteral(".");
    case Failure::none:
    case Failure::address:
    case Failure::network:
    case Failure::status:
    case Failure::redirect:
    case Failure::tooLarge:
    case Failure::aborted:
        break;
    }
    return QStringLiteral("The update page could not be loaded (") + reason + QStringLiteral(").");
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

    // Counted from this click. A check started inside this wait navigates
    // anew, which abandons this check's load, and must answer first; so its
    // wait ends by this one's end too, and every click is answered in time.
    const QDeadlineTimer outer = m_giveUpAt;
    const QDeadlineTimer own(m_bound + grace, Qt::PreciseTimer);
    m_giveUpAt = m_waiting > 0 ? std::min(outer, own) : own;
    ++m_waiting;
    m_browser.Navigate(m_pages.versionPage);

    // Blocks until some event arrives (the browser signals each change of its
    // state, and the timer marks the end), so the wait costs nothing while
    // the page is on its way.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (m_browser.ReadyState() != web::ReadyState::complete && !m_closing &&
           !m_giveUpAt.hasExpired()) {
        if (!wake.isActive())
            wake.start(
                std::chrono::ceil<std::chrono::milliseconds>(m_giveUpAt.remainingTimeAsDuration()));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    --m_waiting;
    m_giveUpAt = outer;
    const bool outlasted = m_browser.ReadyState() != web::ReadyState::complete;

    m_window.unsetCursor();
    if (m_closing)
        return;
    if (outlasted) {
        if (m_waiting == 0)
            m_browser.Stop(); // nobody waits for that load any more
        fail(notInTime(m_bound));
        return;
    }

    if (m_browser.failed()) {
        fail(whyFailed(m_browser.failure(), m_browser.failureReason(), m_browser.deadline()));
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
