/*
 * Keeps the float it was given beside the whole number the base bar works with: 41.5 is stored,
 * and the bar is set to 42.
 */
#include "platform/progressbar.h"

#include <cmath>

namespace platform {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent)
{
    QProgressBar::setRange(0, 100);
    QProgressBar::setValue(0);
    setTextVisible(false);
}

bool ProgressBar::setValue(float value)
{
    if (!(value >= lowest && value <= highest)) // NaN is refused too
        return false;
    m_value = value;
    QProgressBar::setValue(static_cast<int>(std::lround(value)));
    return true;
}

} // namespace platform
