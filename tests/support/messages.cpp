/*
 * Builds the exact message texts that tests expect from the window. Some are fixed, others take in
 * a percentage, an address or a reason. The specific failure texts all pass through
 * failedCheckMessage(), so the frame around the reason is spelled in one place. Doubled spaces,
 * trailing spaces and \r\n belong to the texts.
 */
#include "messages.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace support {

QString downloadPage()
{
    return u"http://downloads.test/vantorel"_s;
}

QString chanceMessage(int percent)
{
    // Only %1 is a place marker; the percent sign after it stays, so 25 gives "25% chance".
    return u"You have %1% chance to get your wanted equipment  :)   "_s.arg(percent);
}

QString announcementMessage()
{
    return u"Hello ! \r\n"
           u"I'm Tavro ! \r\n"
           u"I'll publish these applications as soon as possible : \r\n"
           u"\r\n"
           u"1. Quellmark\r\n"
           u"2. Dovrand\r\n"
           u"3. Pellister\r\n"
           u"4. Tornwick\r\n"
           u"5. Solvetta\r\n"
           u"6.  ...  ( You suggest ! )"_s;
}

QString latestVersionMessage()
{
    return u"You have the latest version of this application ! "_s;
}

QString newerVersionMessage(const QString& download)
{
    return u"Good news ! a new version of this application is available ! \r\n\r\nVisit  "_s +
           download + u"  for the new version !"_s;
}

QString failedCheckMessage(const QString& why)
{
    return u"Sorry ! the check for updates failed. \r\n\r\n"_s + why +
           u"\r\nPlease try again later."_s;
}

QString notLoadedMessage(const QString& reason)
{
    return failedCheckMessage(u"The update page could not be loaded ("_s + reason + u")."_s);
}

QString unreadableMessage()
{
    return failedCheckMessage(u"The update page holds no readable version number."_s);
}

QString tooSlowMessage(std::chrono::milliseconds bound)
{
    // Exactly one second takes the singular. Other bounds print without trailing zeros: 15000 ms
    // gives "15 seconds", 1500 ms "1.5 seconds".
    const QString spoken = bound == std::chrono::seconds(1)
                               ? u"1 second"_s
                               : QString::number(double(bound.count()) / 1000.0) + u" seconds"_s;
    return failedCheckMessage(u"The update page did not answer within "_s + spoken + u"."_s);
}

} // namespace support
