/*
 * Opens the program's form for a test, finds its controls by object name and records the messages
 * it shows. Window builds the form, installs a MessageLog as its message presenter when asked to,
 * and only then shows it, so that messages raised while opening are caught. The lookups return
 * null for an unknown name; the two commands check for that before they trigger their action.
 */
#include "window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include "help/updatecheck.h"
#include "messages.h"
#include "platform/progressbar.h"
#include "platform/webbrowser.h"

using namespace Qt::Literals::StringLiterals;

namespace support {

MessageLog::MessageLog(Form1& form)
{
    // The presenter holds this log's address, so the log must not move or go away while the form
    // can still show a message.
    auto log = [this](platform::MessageIcon icon, const QString& text) {
        messages.append({icon, text});
    };
    form.setMessagePresenter(log);
}

QStringList MessageLog::texts() const
{
    QStringList out;
    for (const Message& message : messages)
        out << message.text;
    return out;
}

QString versionPath()
{
    return u"/page/vantorel"_s;
}

QString nowhere()
{
    return u"http:///page/vantorel"_s; // no host
}

Window::Window(const QString& versionPage, Boxes boxes)
    : m_form(help::UpdatePages{versionPage, downloadPage()})
{
    if (boxes == Boxes::recorded)
        m_log.emplace(m_form);
    m_form.show();
    if (!QTest::qWaitForWindowExposed(&m_form)) {
        // A benchmark runs no test to fail.
        if (!QTest::currentTestFunction())
            qFatal("the window was never exposed");
        // By default QFAIL only records the failure and returns, so the test goes on with the
        // window unless it checks for itself.
        QFAIL("the window was never exposed");
    }
}

QComboBox* Window::box(const QString& name) const
{
    return m_form.findChild<QComboBox*>(name);
}

QCheckBox* Window::stat(const QString& name) const
{
    return m_form.findChild<QCheckBox*>(name);
}

QAction* Window::command(const QString& name) const
{
    return m_form.findChild<QAction*>(name);
}

platform::WebBrowser* Window::browser() const
{
    return m_form.findChild<platform::WebBrowser*>(u"WebBrowser1"_s);
}

platform::ProgressBar* Window::progress() const
{
    return m_form.findChild<platform::ProgressBar*>(u"Progress"_s);
}

void Window::lookForUpdates()
{
    QAction* action = command(u"lookforupdates"_s);
    QVERIFY(action);
    action->trigger();
}

void Window::announce()
{
    QAction* action = command(u"developersnextapp"_s);
    QVERIFY(action);
    action->trigger();
}

QList<Message> Window::messages() const
{
    // Empty also when boxes are not recorded, so an empty list proves silence only with
    // Boxes::recorded.
    return m_log ? m_log->messages : QList<Message>{};
}

QStringList Window::texts() const
{
    return m_log ? m_log->texts() : QStringList{};
}

} // namespace support
