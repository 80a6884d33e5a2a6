#pragma once

// What the browser tests share: pages, and the wait the update check itself
// uses.

#include <QByteArray>
#include <QString>

namespace web {
class PageLoader;
}

namespace support {

// A small page whose element "version" has the value given.
QByteArray versionPage(const QByteArray& value);
// open repeated as often as fits into the browser's size cap, then the
// element "version" with the value "deep": the deepest tree such a page gives.
QByteArray deepPage(const QByteArray& open);

// Waits exactly as the update check does, blocking in processEvents until the
// load completes. False when it had to give up (after minutes).
[[nodiscard]] bool waitLikeTheUpdateCheck(web::PageLoader& browser);

// The value of the loaded page's element "version", or a note of what is missing.
QString loadedVersion(const web::PageLoader& browser);

// So that a proxy configured on the test machine cannot intercept 127.0.0.1.
void clearProxyEnvironment();

} // namespace support
