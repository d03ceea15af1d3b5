// The user's per-voice EQ choices: the names of the voices whose EQ was switched off, or back on
// over their channel's default. The editor, the timer and the state code share them across threads.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace velmar
{
class VoiceEqChoices
{
public:
    /** Whether the voice's EQ is off: its own choice when it has one (off wins when listed in
        both), otherwise the given default. */
    bool isOff(const juce::String& name, bool byDefault) const;

    /** Remembers the opposite of the voice's current state for the voice; returns the new state
        (true: off). */
    bool toggle(const juce::String& name, bool currentlyOff);

    /** Replaces both lists, as a loaded state does. */
    void replace(juce::StringArray offNames, juce::StringArray onNames);

    /** Writes the lists into a state tree's "eqOff" and "eqOn" properties, one name a line. */
    void saveTo(juce::ValueTree& tree) const;

    juce::StringArray offNames() const;
    juce::StringArray onNames() const;

private:
    juce::StringArray off;
    juce::StringArray on;
    juce::CriticalSection lock;
};
} // namespace velmar
