#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace web {

// Decodes a page as a browser does and returns it as UTF-8, which is what the
// parser reads. The encoding comes from, in this order: a byte order mark, the
// charset of the HTTP Content-Type, a <meta> charset within the first 1024
// bytes, else windows-1252; a label that browsers do not know counts as none.
// Undecodable bytes become U+FFFD, as in a browser.
QByteArray decodeHtmlToUtf8(QByteArrayView page, QByteArrayView contentType);

} // namespace web
