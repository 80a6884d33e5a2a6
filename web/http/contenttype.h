#pragma once

// Whether a response is an HTML page, decided as a browser decides before it
// builds a document: by the type the server names, and by the first bytes of
// the body when it names none.

#include <QByteArray>
#include <QByteArrayView>

namespace web {

// contentType is every Content-Type field of the response, joined by ", ".

// The "type/subtype" of a Content-Type header, in lower case, extracted as
// the Fetch standard does (of several types, the last one that parses and is
// not "*/*"); empty when none parses.
QByteArray mimeEssence(QByteArrayView contentType);

// Whether the body starts as an HTML page does, by the HTML patterns of the
// MIME Sniffing standard ("<!DOCTYPE HTML", "<HTML", "<P", "<!--" and the
// rest, after leading whitespace, in any case, followed by a blank or ">").
bool looksLikeHtml(QByteArrayView body);

// text/html gives an HTML document. So does application/xhtml+xml: a browser
// builds an XML document from it, whose elements the HTML parser finds just
// as well. A missing, unparsable or unknown type is sniffed from the body,
// unless the server forbids sniffing (X-Content-Type-Options: nosniff).
// Anything else (text/plain, images, application/octet-stream) is no HTML
// page, whatever the body looks like.
bool isHtml(QByteArrayView contentType, QByteArrayView contentTypeOptions, QByteArrayView body);

} // namespace web
