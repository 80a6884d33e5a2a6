/*
 * Splits an optional content type line off the input, parses the rest as HTML and returns the
 * version number found there.
 */
#include "readpage.h"

#include <QString>

#include "help/versionnumber.h"
#include "web/html/parser.h"

namespace fuzz {

std::optional<double> readPage(QByteArrayView input)
{
    QByteArrayView contentType;
    QByteArrayView page = input;
    constexpr QByteArrayView header("Content-Type: ");
    if (input.startsWith(header)) {
        // In "Content-Type: a\nb" the newline is at 15, so the type is "a" and the page "b".
        // Without a newline the page is empty.
        const qsizetype end = input.indexOf('\n');
        contentType = input.sliced(header.size(), (end < 0 ? input.size() : end) - header.size());
        page = end < 0 ? QByteArrayView() : input.sliced(end + 1);
    }

    const std::unique_ptr<web::HtmlDocument> document = web::parseHtml(page, contentType);
    if (const web::HtmlElement* element =
            document ? document->All().Item(QStringLiteral("version")) : nullptr) {
        // The rest of what an element offers is read too, so that it is exercised.
        static_cast<void>(element->TagName());
        static_cast<void>(element->GetAttribute(QStringLiteral("value")));
    }
    return help::versionOnPage(document.get());
}

} // namespace fuzz
