// Reading the automixer's channel table without creating or changing it, and describing it for
// a person: which channels are live, in which group, at what gain, under which name.
#pragma once

#include "qm/VoiceTable.h"

#include <juce_core/juce_core.h>

namespace velmartools
{
/** The table file Velmar maps: $TMPDIR/Quillmoor/voices_v1.bin, or under /tmp without TMPDIR. */
juce::File channelTableFile();

enum class TableRead
{
    ok,
    missing,    // no file: no automixer has published one here
    wrongSize,  // Velmar would replace it with an empty table
    unreadable, // a link, a folder, another user's file or an I/O error
};

/** Copies the table file into table, opened read-only and without following links. */
TableRead readTableFile(const juce::File& file, qm::ChannelTable& table);

/** Channels worth showing: in a group, or with a heartbeat younger than this. */
constexpr std::uint32_t kRecentMs = 10000;

/** A text table of the channels in a group or recently beating, then one line per group saying
    whether a Velmar set to that group follows an automixer; now is the millisecond counter. */
juce::String describeTable(const qm::ChannelTable& table, std::uint32_t now);
} // namespace velmartools
