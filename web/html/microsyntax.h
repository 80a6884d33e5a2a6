#pragma once

#include <optional>

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The small grammars of HTML that element values are read with, as browsers
// apply them.
namespace web::html {

bool isAsciiWhitespace(char16_t c);
// What is left of text once the characters that strip picks are gone from
// both its ends.
QByteArrayView trimmed(QByteArrayView text, bool (*strip)(char));
QStringView trimmed(QStringView text, bool (*strip)(QChar));
QStringView stripWhitespace(QStringView text);
QString stripAndCollapseWhitespace(QStringView text);
QString asciiLower(QStringView text);

// The strict form a number input keeps ("-1.5e3", ".5"; not "1.", "+1", " 1").
bool isValidFloat(QStringView text);
// The lenient reading of min, max, step and meter values: leading whitespace
// is skipped and whatever follows the number is ignored.
std::optional<double> parseFloat(QStringView text);
// Leading whitespace, a sign and digits; saturates far beyond any int range.
std::optional<qint64> parseInteger(QStringView text);
// As JavaScript turns a number into text: "0.5", "1", "1e+21", "1e-7".
QString formatNumber(double value);
// How many digits follow the point in the shortest decimal form of value:
// 2 for 0.25 and -0.25, 0 for 120 and 1e21, 7 for 1e-7.
int decimalPlaces(double value);

} // namespace web::html
