#pragma once

#include <optional>

#include <QString>

namespace web {
class Document;
}

namespace help {

// Reads a version page's number: decimal digits with an optional "." fraction,
// an optional sign, blanks around it. Nothing else is a number here: no
// exponent, no group separator, and the user's locale changes nothing.
std::optional<double> readVersionNumber(const QString& text);

// The number in the value of the page's one element named "version"; nullopt
// when there is no page, no such element, no value or no number in it.
std::optional<double> versionOnPage(const web::Document* page);

} // namespace help
