#pragma once

// The texts the program shows, written out once for every test that expects
// them. They are spelled here, not taken from the program, so that a changed
// text shows up as a failure.

#include <chrono>

#include <QString>

namespace support {

// The download address the tests' windows name in the new-version message.
QString downloadPage();

// "Calculate": the chance in whole percent.
QString chanceMessage(int percent);

// "Developers next app": ten lines, the fourth empty.
QString announcementMessage();

// The update check's two answers: the page holds our number (or an older
// one), or a newer one.
QString latestVersionMessage();
QString newerVersionMessage(const QString& download = downloadPage());

// A check that failed, why on the middle line.
QString failedCheckMessage(const QString& why);
// The page did not load; reason is the page loader's.
QString notLoadedMessage(const QString& reason);
// The page loaded, but no number could be read from it.
QString unreadableMessage();
// The page had not arrived by the deadline.
// The bound the check reports: its own, or the browser's deadline.
QString tooSlowMessage(std::chrono::milliseconds bound = std::chrono::seconds(15));

} // namespace support
