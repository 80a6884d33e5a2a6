#pragma once

#include <QString>

#include <optional>

namespace help {

// Reads a version page's number: decimal digits with an optional "." fraction,
// an optional sign, blanks around it. Nothing else is a number here: no
// exponent, no group separator, and the user's locale changes nothing.
std::optional<double> readVersionNumber(const QString& text);

} // namespace help
