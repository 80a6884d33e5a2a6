#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include <QDeadlineTimer>
#include <QString>

#include "platform/messagebox.h"

class QWidget;
namespace platform {
class WebBrowser;
}

namespace help {

struct UpdatePages
{
    QString versionPage;  // holds the newest version number in an element named "version"
    QString downloadPage; // only shown to the user, as plain text
};

// The author's pages; fixed values of the program.
UpdatePages publishedPages();

// "Look for updates": loads the version page in the window's hidden browser,
// waits for it while the window stays usable, and tells the user whether a
// newer version exists, or why the check failed.
class UpdateCheck final
{
    Q_DISABLE_COPY_MOVE(UpdateCheck)

public:
    UpdateCheck(QWidget& window, platform::WebBrowser& browser, platform::MessagePresenter present,
                UpdatePages pages);

    // The longest a check waits, from its own click; the failure message
    // names it.
    static constexpr std::chrono::milliseconds defaultBound{15000};

    // Runs to its end; other handlers, another check included, run inside its
    // wait. It answers within its bound: a check started inside its wait
    // answers first, by then at the latest.
    void lookforupdatesClick();
    // For tests, which cannot wait 15 seconds; applies from the next click on.
    void setBound(std::chrono::milliseconds bound) { m_bound = bound; }

    // The window is closing: every check still waiting ends, silently.
    void windowClosing();

private:
    void fail(const QString& why) const;

    QWidget& m_window;
    platform::WebBrowser& m_browser;
    platform::MessagePresenter m_present;
    UpdatePages m_pages;
    bool m_closing = false;
    std::chrono::milliseconds m_bound = defaultBound;
    int m_waiting = 0;         // checks inside their wait, nested ones included
    QDeadlineTimer m_giveUpAt; // the earliest end of those waits

    std::int16_t myversion = 0;
};

} // namespace help
