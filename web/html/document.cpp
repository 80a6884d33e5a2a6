/*
 * Works out what an element's value property would read in a browser, from plain attributes and
 * text that the friend class HtmlTreeReader can fill in. Value picks the rule by the element's
 * kind, and inputs branch again on their type attribute. The numeric kinds go through helpers that
 * apply defaults, clamp to the limits and format the result. Nothing is cached, so each call
 * computes the value afresh.
 */
#include "web/html/document.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "web/html/microsyntax.h"

using namespace Qt::Literals::StringLiterals;

namespace web {

namespace {

QString withoutNewlines(QStringView text)
{
    QString result = text.toString();
    result.remove(u'\r');
    result.remove(u'\n');
    return result;
}

// Only a missing attribute falls back to the text. A present but empty value="" gives the empty
// string, not the label.
QString optionValue(const std::optional<QString>& valueAttribute, QStringView text)
{
    return valueAttribute ? *valueAttribute : html::stripAndCollapseWhitespace(text);
}

// Scales, rounds and scales back: 0.30000000000000004 at 1 decimal becomes about 3, then 3, then
// 0.3. Past 15 decimals a double has no reliable digits left to round, so the value is returned as
// it is.
double roundToDecimals(double value, int decimals)
{
    if (decimals > 15)
        return value;
    const double scale = std::pow(10.0, decimals);
    if (std::fabs(value * scale) >= 9007199254740992.0) // beyond exact integers
        return value;
    return std::round(value * scale) / scale;
}

// Starts from the middle of the range, takes a valid value attribute instead, clamps it, then
// moves it to a step. With min 0, max 5, step 2 and value 5, the neighbours are 4 and 6; the tie
// prefers 6, which exceeds max, so the result is 4.
QString rangeValue(const std::optional<QString>& valueAttribute,
                   const std::optional<QString>& minAttribute,
                   const std::optional<QString>& maxAttribute,
                   const std::optional<QString>& stepAttribute)
{
    const std::optional<double> min = minAttribute ? html::parseFloat(*minAttribute) : std::nullopt;
    const std::optional<double> max = maxAttribute ? html::parseFloat(*maxAttribute) : std::nullopt;
    const double minimum = min.value_or(0);
    const double maximum = max.value_or(100);
    // When max is below min, the upper limit is ignored: min 50 and max 20 give 50 by default, and
    // a value of 70 stays 70.
    const bool hasRange = maximum >= minimum;

    double value = hasRange ? minimum + (maximum - minimum) / 2 : minimum;
    if (valueAttribute && html::isValidFloat(*valueAttribute))
        value = html::parseFloat(*valueAttribute).value_or(value);
    if (value < minimum)
        value = minimum;
    else if (hasRange && value > maximum)
        value = maximum;

    // A step that is missing, unparsable, zero or negative leaves 1, which also keeps the division
    // below away from zero. "any" returns the clamped value without moving it to a step.
    double step = 1;
    if (stepAttribute) {
        if (html::asciiLower(html::stripWhitespace(*stepAttribute)) == u"any")
            return html::formatNumber(value);
        const std::optional<double> parsed = html::parseFloat(*stepAttribute);
        if (parsed && *parsed > 0)
            step = *parsed;
    }
    // Steps count from min if it parsed, else from the value attribute, else from 0. With no min,
    // value 7.5 and step 2, the base is 7.5 itself, so the value is already on a step and stays.
    std::optional<double> base = min;
    if (!base && valueAttribute)
        base = html::parseFloat(*valueAttribute);
    const double stepBase = base.value_or(0);

    const double steps = (value - stepBase) / step;
    const double below = std::floor(steps);
    if (steps != below) {
        const double lower = stepBase + below * step;
        const double upper = stepBase + (below + 1) * step;
        // Both neighbours can be out of range, and then the clamped value stands: value 150.5 with
        // step 1000 and no limits given is clamped to 100, between -849.5 and 150.5.
        const auto allowed = [&](double v) { return v >= minimum && (!hasRange || v <= maximum); };
        // A tie goes up; "equally close" allows for the rounding of the division.
        const double toLower = value - lower;
        const double toUpper = upper - value;
        const bool preferUpper = toUpper < toLower || std::fabs(toUpper - toLower) <= 1e-9 * step;
        if (preferUpper && allowed(upper))
            value = upper;
        else if (allowed(lower))
            value = lower;
        else if (allowed(upper))
            value = upper;
    }
    // A value rounded to the step sheds the binary noise of base + n * step
    // (0.30000000000000004) at the decimals of the step and its base.
    return html::formatNumber(
        roundToDecimals(value, std::max(html::decimalPlaces(step), html::decimalPlaces(stepBase))));
}

QString meterValue(const std::optional<QString>& valueAttribute,
                   const std::optional<QString>& minAttribute,
                   const std::optional<QString>& maxAttribute)
{
    const auto read = [](const std::optional<QString>& attribute, double fallback) {
        return attribute ? html::parseFloat(*attribute).value_or(fallback) : fallback;
    };
    const double minimum = read(minAttribute, 0);
    // Raising the maximum to at least the minimum keeps std::clamp defined, as it needs ordered
    // bounds. With min 5 and no max, both bounds are 5 and so is the result.
    const double maximum = std::max(minimum, read(maxAttribute, 1));
    return html::formatNumber(std::clamp(read(valueAttribute, 0), minimum, maximum));
}

QString progressValue(const std::optional<QString>& valueAttribute,
                      const std::optional<QString>& maxAttribute)
{
    const std::optional<double> max = maxAttribute ? html::parseFloat(*maxAttribute) : std::nullopt;
    // A max that is not positive counts as 1, so the bounds stay ordered; value 3 without a max
    // gives 1.
    const double maximum = max && *max > 0 ? *max : 1;
    const double value = valueAttribute ? html::parseFloat(*valueAttribute).value_or(0) : 0;
    return html::formatNumber(std::clamp(value, 0.0, maximum));
}

} // namespace

// Compares names exactly, so callers pass lower case; GetAttribute lowers its argument first.
// nullopt means absent, which differs from present but empty.
std::optional<QString> HtmlElement::attribute(QStringView name) const
{
    for (const auto& [attributeName, value] : m_attributes) {
        if (attributeName == name)
            return value;
    }
    return std::nullopt;
}

std::optional<QString> HtmlElement::GetAttribute(const QString& name) const
{
    return attribute(html::asciiLower(name));
}

std::optional<QString> HtmlElement::Value() const
{
    switch (m_kind) {
    case Kind::none:
        return std::nullopt;
    case Kind::input:
        return inputValue();
    case Kind::textarea: {
        QString text = m_text.view().toString();
        // Pairs go first; replacing lone carriage returns first would turn each "\r\n" into two
        // newlines.
        text.replace(u"\r\n"_s, u"\n"_s);
        text.replace(u'\r', u'\n');
        return text;
    }
    case Kind::select:
        return selectValue();
    case Kind::option:
        return optionValue(attribute(u"value"), m_optionText.view());
    case Kind::button:
    case Kind::data:
    case Kind::param:
        // A missing attribute reads as an empty string here, because nullopt would say that the
        // element has no value property at all.
        return attribute(u"value").value_or(QString());
    case Kind::listItem: {
        // A reflected long: anything outside its range reads as the default.
        const std::optional<QString> text = attribute(u"value");
        const std::optional<qint64> number = text ? html::parseInteger(*text) : std::nullopt;
        const bool fits = number && *number >= std::numeric_limits<qint32>::min() &&
                          *number <= std::numeric_limits<qint32>::max();
        return QString::number(fits ? *number : 0);
    }
    case Kind::output:
        return m_text.view().toString();
    case Kind::meter:
        return meterValue(attribute(u"value"), attribute(u"min"), attribute(u"max"));
    case Kind::progress:
        return progressValue(attribute(u"value"), attribute(u"max"));
    }
    return std::nullopt;
}

// A missing type becomes an empty string, matches none of the cases and ends as plain text, like
// an unknown type.
QString HtmlElement::inputValue() const
{
    const QString type = html::asciiLower(attribute(u"type").value_or(QString()));
    const std::optional<QString> valueAttribute = attribute(u"value");
    const QString value = valueAttribute.value_or(QString());

    if (type == u"hidden" || type == u"submit" || type == u"reset" || type == u"button" ||
        type == u"image")
        return value;
    if (type == u"checkbox" || type == u"radio")
        return valueAttribute.value_or(u"on"_s);
    if (type == u"file")
        return QString();
    // A valid number is returned as written, not reformatted; anything else reads as empty.
    if (type == u"number")
        return html::isValidFloat(value) ? value : QString();
    if (type == u"range")
        return rangeValue(valueAttribute, attribute(u"min"), attribute(u"max"), attribute(u"step"));
    // The update check reads a value as a number, which a valid date, month,
    // week, time, local date and time or colour never is, and neither is the
    // "" or "#000000" an invalid one gives: what they hold cannot matter.
    if (type == u"color" || type == u"date" || type == u"month" || type == u"week" ||
        type == u"time" || type == u"datetime-local")
        return QString();
    // text, search, tel, password, and every unknown type; url and email too,
    // whose trimming of blanks the number's reading does itself, and whose
    // list of addresses holds a comma, which no number does.
    return withoutNewlines(value);
}

// Applies the same rule as an option's own value, so a select and its selected option agree. With
// none selected it gives an empty string, not nullopt.
QString HtmlElement::selectValue() const
{
    if (!m_hasSelectedOption)
        return QString();
    return optionValue(m_selectedOptionValue, m_selectedOptionText.view());
}

// An unknown name and an ambiguous one both give nullptr. The collection keeps ownership, so the
// pointer must not outlive the page it came from.
const HtmlElement* HtmlCollection::Item(const QString& name) const
{
    const auto found = m_named.constFind(name);
    return found == m_named.cend() ? nullptr : found->get();
}

} // namespace web
