/*
 * Turns the three chosen types into changes for eight stats and into the list of types that can be
 * wanted, and finds a stat's table entry by its enum value. The lookup relies on a compile-time
 * check of the table's order; the other two functions compare texts exactly and keep nothing
 * between calls.
 */
#include "rules/catalogue.h"

#include <algorithm>

namespace rules {

namespace {

constexpr bool statlistFollowsEnum()
{
    for (std::size_t i = 0; i < statlist.size(); ++i)
        if (static_cast<std::size_t>(statlist[i].stat) != i)
            return false;
    return true;
}
static_assert(statlistFollowsEnum(), "statentry() indexes statlist by Stat");

constexpr std::string_view luckycharm = "Lucky charm";

bool anyOf(const chosentypes& t, std::initializer_list<std::string_view> wanted)
{
    return std::any_of(wanted.begin(), wanted.end(), [&](std::string_view w) {
        return t.first == w || t.second == w || t.third == w;
    });
}

statchange enableOr(bool condition, statchange otherwise)
{
    return condition ? statchange::enable : otherwise;
}

} // namespace

std::array<StatRule, 8> statrules(const chosentypes& types)
{
    // With two charms and a Helmet this is false, so the four combat stats stay enabled; a third
    // charm disables and unticks them.
    const bool allLucky =
        types.first == luckycharm && types.second == luckycharm && types.third == luckycharm;
    const statchange combat = enableOr(!allLucky, statchange::disableuntick);
    return {{
        {Stat::eco, enableOr(anyOf(types, {luckycharm}), statchange::disableuntick)},
        {Stat::less, statchange::disable},
        {Stat::find, statchange::disable},
        {Stat::flight,
         enableOr(anyOf(types, {"Pants", "Shoes", luckycharm}), statchange::disableuntick)},
        {Stat::max, combat},
        {Stat::dmg, combat},
        {Stat::str, combat},
        {Stat::hit, combat},
    }};
}

std::vector<std::string> wantedcandidates(const chosentypes& types)
{
    // Pants, Helmet, Pants gives Pants, Helmet. An empty text is not filtered out and counts as a
    // type like the others.
    std::vector<std::string> candidates;
    for (const std::string* type : {&types.first, &types.second, &types.third}) {
        if (std::find(candidates.begin(), candidates.end(), *type) == candidates.end())
            candidates.push_back(*type);
    }
    return candidates;
}

const StatEntry& statentry(Stat stat)
{
    // No range check: the value must be one of the enumerators.
    return statlist[static_cast<std::size_t>(stat)];
}

} // namespace rules
