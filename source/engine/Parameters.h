// Every parameter of Velmar, defined once: its saved id, name, range, default and unit. The host
// layout, the shell's handles, the engine's defaults, the editor, the graph, the state code and
// the tools' parameter parser all read this table. Adding a parameter: one index, one row, and
// its use.
#pragma once

#include "qm/ParameterTable.h"

#include <array>

namespace velmar
{
namespace params
{
/** The parameters in host order, which is also the order of the saved state's entries. */
enum Index : int
{
    bypass,
    group,
    amount,
    tol,
    speed,
    boost,
    cut,
    reset,
    flo,
    fhi,
    count
};

using qm::choice;
using qm::number;

inline constexpr std::array<qm::ParameterRow, count> kAll{
    choice(bypass, "bypass", "Bypass", {"Active", "Bypass"}),
    choice(group, "group", "Group", {"A", "B", "C", "D"}),
    number(amount, "amount", "Amount", 0.0f, 100.0f, 1.0f, 1.0f, 100.0f, "%"),
    number(tol, "tol", "Tolerance", 0.0f, 100.0f, 1.0f, 1.0f, 50.0f, "%"),
    number(speed, "speed", "Speed", 1.0f, 20.0f, 0.1f, 0.5f, 8.0f, "s"),
    number(boost, "boost", "Max Boost", 0.0f, 18.0f, 0.1f, 1.0f, 12.0f, "dB"),
    number(cut, "cut", "Max Cut", 0.0f, 18.0f, 0.1f, 1.0f, 12.0f, "dB"),
    choice(reset, "reset", "Reset", {"Reset", "Resetting"}),
    number(flo, "flo", "Low Limit", 40.0f, 1000.0f, 1.0f, 0.4f, 40.0f, "Hz"),
    number(fhi, "fhi", "High Limit", 1000.0f, 20000.0f, 10.0f, 0.4f, 20000.0f, "Hz"),
};

static_assert(qm::eachRowAtItsIndex(kAll), "every parameter needs its row, in index order");

constexpr const qm::ParameterRow& of(Index index)
{
    return kAll[static_cast<size_t>(index)];
}

constexpr const char* id(Index index)
{
    return of(index).id;
}

/** "flo" at or below this means no low limit; "fhi" at or above this, no high limit. */
constexpr float kNoLowLimitHz = 41.0f;
constexpr float kNoHighLimitHz = 19900.0f;
} // namespace params

/** The guarded value of every parameter, by index. */
using ParameterHandles = qm::ParameterHandles<params::count>;
} // namespace velmar
