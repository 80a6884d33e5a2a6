/*
 * Builds the greeting and the numbered list as one text, with CRLF between the lines and none
 * after the last; the empty entry becomes the blank line before the list.
 */
#include "help/announcement.h"

#include <QStringList>

namespace help {

QString announcement()
{
    static const QStringList lines{
        QStringLiteral("Hello ! "),
        QStringLiteral("I'm Tavro ! "),
        QStringLiteral("I'll publish these applications as soon as possible : "),
        QString(),
        QStringLiteral("1. Quellmark"),
        QStringLiteral("2. Dovrand"),
        QStringLiteral("3. Pellister"),
        QStringLiteral("4. Tornwick"),
        QStringLiteral("5. Solvetta"),
        QStringLiteral("6.  ...  ( You suggest ! )"),
    };
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace help
