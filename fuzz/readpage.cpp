#include "readpage.h"

#include <QString>

#include "help/versionnumber.h"
#include "platform/htmldocument.h"

namespace fuzz {

std::optional<double> readPage(QByteArrayView input)
{
    QByteArrayView contentType;
    QByteArrayView page = input;
    constexpr QByteArrayView header("Content-Type: ");
    if (input.startsWith(header)) {
        const qsizetype end = input.indexOf('\n');
        contentType = input.sliced(header.size(), (end < 0 ? input.size() : end) - header.size());
        page = end < 0 ? QByteArrayView() : input.sliced(end + 1);
    }

    const std::unique_ptr<platform::HtmlDocument> document =
        platform::HtmlDocument::parse(page, contentType);
    if (!document)
        return std::nullopt;
    const platform::HtmlElement* element = document->All().Item(QStringLiteral("version"));
    if (!element)
        return std::nullopt;
    // The rest of what an element offers is read too, so that it is exercised.
    static_cast<void>(element->TagName());
    static_cast<void>(element->GetAttribute(QStringLiteral("value")));
    const std::optional<QString> value = element->Value();
    return value ? help::readVersionNumber(*value) : std::nullopt;
}

} // namespace fuzz
