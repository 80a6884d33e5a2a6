#pragma once

// The window as the tests open it: a Form1 whose update check reads a page
// of the test's own, shown and exposed, its messages recorded instead of
// shown in boxes.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/messagebox.h"
#include "window/form1.h"

class QAction;
class QCheckBox;
class QComboBox;
namespace platform {
class ProgressBar;
class WebBrowser;
} // namespace platform

namespace support {

struct Message
{
    platform::MessageIcon icon;
    QString text;
};

// Records every message the window shows, in place of its box.
class MessageLog final
{
    Q_DISABLE_COPY_MOVE(MessageLog)

public:
    explicit MessageLog(Form1& form);
    QStringList texts() const;

    QList<Message> messages;
};

// Where the tests' servers put the version page: the path of the author's.
QString versionPath();

// A version page the page loader refuses at once, before any request: an
// update check a test starts by mistake never leaves the process.
QString nowhere();

class Window final
{
    Q_DISABLE_COPY_MOVE(Window)

public:
    enum class Boxes {
        recorded, // into messages()
        real,     // modal boxes, as the program shows them
    };

    // The update check loads versionPage and names support::downloadPage().
    // Shows the window and waits until it is exposed; a window that never is
    // fails the running test.
    explicit Window(const QString& versionPage = nowhere(), Boxes boxes = Boxes::recorded);

    Form1& form() { return m_form; }
    const Form1& form() const { return m_form; }

    QComboBox* box(const QString& name) const;
    QCheckBox* stat(const QString& name) const;
    QAction* command(const QString& name) const; // lookforupdates, developersnextapp
    platform::WebBrowser* browser() const;
    platform::ProgressBar* progress() const;

    // Chooses "Look for updates"; returns once the check has ended.
    void lookForUpdates();
    // Chooses "Developers next app".
    void announce();

    // The recorded messages; none with real boxes.
    QList<Message> messages() const;
    QStringList texts() const;

private:
    Form1 m_form;
    std::optional<MessageLog> m_log;
};

} // namespace support
