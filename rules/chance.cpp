#include "rules/chance.h"

#include <cfloat>
#include <cmath>
#include <limits>

// Each operation must round to double, with no wider evaluation format.
static_assert(FLT_EVAL_METHOD == 0, "doubles must be evaluated as doubles");

namespace rules {

bool checkedincrement(std::int16_t& count)
{
    if (count == std::numeric_limits<std::int16_t>::max())
        return false;
    count = static_cast<std::int16_t>(count + 1);
    return true;
}

std::optional<double> statratio(std::int16_t likedstats, std::int16_t enabledstats)
{
    if (enabledstats == 0)
        return std::nullopt;
    return static_cast<double>(likedstats) / static_cast<double>(enabledstats);
}

double typeratio(std::int16_t typematches)
{
    return static_cast<double>(typematches) / 3.0;
}

std::optional<std::int16_t> chance(double statratio, double typeratio)
{
    // Two separate roundings: the product of the ratios, then that times 100.
    // This translation unit is built without contraction, so no fused
    // multiply-add merges them.
    const double product = statratio * typeratio;
    const double percent = std::floor(product * 100.0);
    constexpr double lowest = std::numeric_limits<std::int16_t>::min();
    constexpr double highest = std::numeric_limits<std::int16_t>::max();
    if (!(percent >= lowest && percent <= highest)) // NaN fails too
        return std::nullopt;
    return static_cast<std::int16_t>(percent);
}

} // namespace rules
