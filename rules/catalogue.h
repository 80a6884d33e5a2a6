#pragma once

// The calculator's fixed vocabulary and the two merge rules that depend on
// the three chosen types. Pure functions: they read nothing but their
// arguments, so the window and the tests share one source of truth.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

inline constexpr std::array<std::string_view, 5> qualitylist{"Q1", "Q2", "Q3", "Q4", "Q5"};

inline constexpr std::array<std::string_view, 8> typelist{
    "Helmet", "Vision", "Weapon upgrade", "Offhand",
    "Pants",  "Shoes",  "Personal armor", "Lucky charm"};

// In the order of the boxes in the stats frame, top to bottom; the chance
// calculation counts in this order too.
enum class Stat { find, less, hit, str, max, dmg, avoid, crit, miss, flight, eco };

struct StatEntry
{
    Stat stat;
    std::string_view name; // the check box's object name
    std::string_view caption;
};

inline constexpr std::array<StatEntry, 11> statlist{{
    {Stat::find, "find", "chance to find a weapon"},
    {Stat::less, "less", "less weapon per berserk"},
    {Stat::hit, "hit", "increase hit"},
    {Stat::str, "str", "increase strength"},
    {Stat::max, "max", "increase maximum damage"},
    {Stat::dmg, "dmg", "increase damage"},
    {Stat::avoid, "avoid", "increase chance to avoid damage"},
    {Stat::crit, "crit", "increase critical chance"},
    {Stat::miss, "miss", "reduce miss chance"},
    {Stat::flight, "flight", "increase chance for free flight"},
    {Stat::eco, "eco", "economic skill increase"},
}};

// The three chosen type texts. Sameness is exact equality of the texts.
struct chosentypes
{
    std::string first;
    std::string second;
    std::string third;
};

enum class statchange {
    enable,       // available; the tick stays as it is
    disable,      // unavailable; the tick stays as it is
    disableuntick // unavailable, then the tick is cleared
};

struct StatRule
{
    Stat stat;
    statchange change;
    friend bool operator==(const StatRule&, const StatRule&) = default;
};

// Always eight pairs, for eco, less, find, flight, max, dmg, str, hit in this
// order; avoid, crit and miss are never touched by the rules.
std::array<StatRule, 8> statrules(const chosentypes& types);

// Each distinct chosen type once, in the order of first occurrence among
// first, second, third: one to three entries.
std::vector<std::string> wantedcandidates(const chosentypes& types);

const StatEntry& statentry(Stat stat);

} // namespace rules
