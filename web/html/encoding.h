#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>

namespace web {

// Where a page's encoding came from, in the order a browser looks.
enum class EncodingSource {
    byteOrderMark,
    httpHeader,      // the charset of the Content-Type
    prescan,         // a <meta> within the first 1024 bytes
    lateMeta,        // a <meta> the parser met later, which made it read the page again
    defaultEncoding, // none of these: windows-1252
};

struct DecodedHtml
{
    QByteArray utf8;     // what the parser reads
    QByteArray encoding; // its name in the Encoding Standard: "UTF-8", "windows-1252"
    EncodingSource source = EncodingSource::defaultEncoding;
};

// Decodes a page as a browser does before it parses. The encoding comes
// from, in this order: a byte order mark, the charset of the MIME type that
// Fetch extracts from contentType (every Content-Type field joined by ", "),
// a <meta> charset within the first 1024 bytes, else windows-1252; a label
// that browsers do not know counts as none. Undecodable bytes become U+FFFD,
// as in a browser.
DecodedHtml decodeHtml(QByteArrayView page, QByteArrayView contentType);

// The same, for callers that need only the text.
QByteArray decodeHtmlToUtf8(QByteArrayView page, QByteArrayView contentType);

// The encoding a <meta> element of the parsed tree declares, by its charset
// attribute or else by http-equiv="Content-Type" with a content attribute;
// each argument is nullopt when the element lacks that attribute. Empty when
// it declares none that browsers know.
QByteArray encodingDeclaredByMeta(std::optional<QByteArrayView> charset,
                                  std::optional<QByteArrayView> httpEquiv,
                                  std::optional<QByteArrayView> content);

// HTML's "change the encoding", for the first <meta> in the page that
// declares an encoding (declared as encodingDeclaredByMeta names it): the
// page decoded again with it, or nullopt when it keeps the first decoding.
// Only a default guess gives way, once; a byte order mark, the header or
// the prescan decided for good.
std::optional<DecodedHtml> decodeHtmlAgain(QByteArrayView page, const DecodedHtml& first,
                                           QByteArrayView declared);

} // namespace web
