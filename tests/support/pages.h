#pragma once

// Pages for everything that loads one, and the wait the update check itself
// uses.

#include <QByteArray>
#include <QString>

namespace web {
class PageLoader;
}

namespace support {

// The element "version" with the value given, as the author's page holds it.
QByteArray versionElement(const QByteArray& value);
// A small page around versionElement(value).
QByteArray versionPage(const QByteArray& value);
// open repeated as often as fits into the loader's size cap, then last: the
// deepest tree such a page gives.
QByteArray deepPage(const QByteArray& open, const QByteArray& last = versionElement("deep"));

// Waits exactly as the update check does, blocking in processEvents until the
// load completes. False when it had to give up (after minutes).
[[nodiscard]] bool waitLikeTheUpdateCheck(web::PageLoader& loader);

// The value of the loaded page's element "version", or a note of what is missing.
QString loadedVersion(const web::PageLoader& loader);

// So that a proxy configured on the test machine cannot intercept 127.0.0.1.
void clearProxyEnvironment();

} // namespace support
