/*
 * Looks up the page's "version" element and accepts its value only if the whole text is a plain
 * decimal number.
 */
#include "help/versionnumber.h"

#include <QRegularExpression>

#include "web/page.h"

namespace help {

std::optional<double> readVersionNumber(const QString& text)
{
    // The anchors \A and \z refuse leftovers: " 1.5 " and ".5" pass, "1.5b" and "1e3" do not.
    static const QRegularExpression number(
        QStringLiteral(R"(\A[ \t\n\r\f]*([+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+))[ \t\n\r\f]*\z)"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // QString::toDouble reads the C locale's form whatever the user's locale.
    const double value = match.captured(1).toDouble(&ok);
    // A very long run of digits matches but overflows double.
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<double> versionOnPage(const web::Document* page)
{
    const web::Element* element = page ? page->All().Item(QStringLiteral("version")) : nullptr;
    const std::optional<QString> value = element ? element->Value() : std::nullopt;
    return value ? readVersionNumber(*value) : std::nullopt;
}

} // namespace help
