// Every parameter of QM Automix, defined once: its saved id, name, range, default and unit. The
// host layout, the shell's handles, the engine's defaults and the window read this table.
// Adding a parameter: one index, one row, and its use.
#pragma once

#include "qm/ParameterTable.h"

#include <array>

namespace automix
{
namespace params
{
/** The parameters in host order, which is also the order of the saved state's entries. */
enum Index : int
{
    group,
    mode,
    weight,
    eqOff,
    count
};

/** Where "mode" stands when the share is applied; the other choice only publishes. */
constexpr int kAutomixMode = 0;

inline constexpr std::array<qm::ParameterRow, count> kAll{
    qm::choice(group, "group", "Group", {"A", "B", "C", "D"}),
    qm::choice(mode, "mode", "Mode", {"Automix", "Publish"}),
    qm::number(weight, "weight", "Weight", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB"), // bias of this channel's share
    qm::toggle(eqOff, "eqOff", "EQ off by default", false), // asks the equaliser to start this voice with its EQ off
};

static_assert(qm::eachRowAtItsIndex(kAll), "every parameter needs its row, in index order");

constexpr const qm::ParameterRow& of(Index index)
{
    return kAll[static_cast<std::size_t>(index)];
}

constexpr const char* id(Index index)
{
    return of(index).id;
}
} // namespace params

/** The guarded value of every parameter, by index. */
using ParameterHandles = qm::ParameterHandles<params::count>;
} // namespace automix
