// Describing the automixer's channel table for a person: which channels are live, in which group,
// at what gain, under which name. (qm::readChannelTableFile reads it without changing anything.)
#pragma once

#include "qm/ChannelTable.h"

#include <juce_core/juce_core.h>

namespace velmartools
{
/** Channels worth showing: in a group, or with a heartbeat younger than this. */
constexpr std::uint32_t kRecentMs = 10000;

/** A text table of the channels in a group or recently beating, then one line per group saying
    whether a Velmar set to that group follows an automixer; now is the millisecond counter. */
juce::String describeTable(const qm::ChannelTable& table, std::uint32_t now);
} // namespace velmartools
