#pragma once

// The chance arithmetic: counts are signed 16-bit with checked adding, the
// ratios are IEEE doubles rounded after every operation, and the result is
// rounded down. Nothing here reads a control.

#include <cstdint>
#include <optional>

namespace rules {

// Adds one to a count. On 16-bit overflow the count is left unchanged and the
// result is false, so a caller can pass over the failed step.
[[nodiscard]] bool checkedincrement(std::int16_t& count);

// likedstats / enabledstats as one double division; nothing when there is no
// enabled stat to divide by.
std::optional<double> statratio(std::int16_t likedstats, std::int16_t enabledstats);

// typematches / 3.0.
double typeratio(std::int16_t typematches);

// floor((statratio * typeratio) * 100.0) as a 16-bit integer; nothing when the
// floored value does not fit (an overflow).
std::optional<std::int16_t> chance(double statratio, double typeratio);

} // namespace rules
