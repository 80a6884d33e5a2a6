#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace web {

// Decodes a page as a browser does and returns it as UTF-8, which is what the
// parser reads. The encoding comes from, in this order: a byte order mark, the
// charset of the HTTP Content-Type, a <meta> charset within the first 1024
// bytes, else windows-1252. Undecodable bytes become U+FFFD.
QByteArray decodeHtmlToUtf8(QByteArrayView page, QByteArrayView contentType);

} // namespace web
