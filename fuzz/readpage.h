#pragma once

#include <optional>

#include <QByteArrayView>

namespace fuzz {

// Reads a version page as the update check does and returns its number.
// An input that starts with a "Content-Type: " line carries the HTTP header's
// value there; the page is everything after that line.
std::optional<double> readPage(QByteArrayView input);

} // namespace fuzz
