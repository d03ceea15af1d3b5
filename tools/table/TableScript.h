// Scripted automixer scenarios for velmar-table simulate: a small line format and a player that
// writes it into the channel table in real time, with heartbeats.
#pragma once

#include "qm/ChannelTableWriter.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace velmartools
{
struct ScriptEvent
{
    enum class Kind
    {
        set,    // channel joins a group under a name at a gain
        gain,   // its gain changes
        quiet,  // its gain drops to 0; it stays live
        remove, // it leaves every group
        end,    // the scenario stops
    };

    double time = 0.0; // seconds from the start
    Kind kind = Kind::end;
    int channel = 0;
    int group = 1;
    juce::String name;
    float gain = 0.0f;
    bool eqOff = false;
    int line = 0;
};

/** Parses a scenario. False with "line N: reason" for the first bad line. */
bool parseScript(const juce::String& text, std::vector<ScriptEvent>& events, juce::String& error);

/** The format, for --help. */
juce::String scriptHelp();

/** Plays a parsed scenario into a table. */
class ScenarioPlayer
{
public:
    static constexpr std::uint32_t kBeatMs = 50; // heartbeat period, well inside the liveness age
    static_assert(kBeatMs < qm::ChannelTable::kAliveMs);

    ScenarioPlayer(std::vector<ScriptEvent> scenario, qm::ChannelTableWriter tableWriter);

    /** Applies every event due at the given time (seconds since start) and gives the channels the
        scenario holds live a heartbeat at now (milliseconds). */
    void advance(double seconds, std::uint32_t now);

    /** True once an "end" line has been played. */
    bool ended() const { return endReached; }

    /** Seconds of the "end" line, or a negative value when the scenario has none. */
    double length() const;

    /** Starts again from the first event (for looping); the channels keep their state. */
    void rewind();

    /** Takes every channel the scenario touched out of the table. */
    void clearTouched();

private:
    std::vector<ScriptEvent> events;
    qm::ChannelTableWriter writer;
    size_t next = 0;
    bool endReached = false;
    bool live[qm::ChannelTable::kChannels] = {};
    bool touched[qm::ChannelTable::kChannels] = {};
};
} // namespace velmartools
