// The per-voice EQ choices, each access under the lists' own lock.
#include "VoiceEqChoices.h"

#include "StateFormat.h"

namespace velmar
{
bool VoiceEqChoices::isOff(const juce::String& name, bool byDefault) const
{
    // StringArray's contains() is case-sensitive by default, so "Anna" and "anna" hold separate
    // choices.
    const juce::ScopedLock hold(lock);
    if (off.contains(name))
        return true;
    if (on.contains(name))
        return false;
    return byDefault;
}

bool VoiceEqChoices::toggle(const juce::String& name, bool currentlyOff)
{
    const juce::ScopedLock hold(lock);
    // Clearing the name from both lists first leaves it in exactly one afterwards, once, even when
    // a loaded state had listed it in both.
    on.removeString(name);
    off.removeString(name);
    (currentlyOff ? on : off).add(name);
    return !currentlyOff;
}

void VoiceEqChoices::replace(juce::StringArray offNames, juce::StringArray onNames)
{
    // Both lists change under one lock, so no reader can pair the new off list with the old on
    // list.
    const juce::ScopedLock hold(lock);
    off = std::move(offNames);
    on = std::move(onNames);
}

void VoiceEqChoices::saveTo(juce::ValueTree& tree) const
{
    const juce::ScopedLock hold(lock);
    tree.setProperty(stateIds::eqOff, off.joinIntoString("\n"), nullptr);
    tree.setProperty(stateIds::eqOn, on.joinIntoString("\n"), nullptr);
}

juce::StringArray VoiceEqChoices::offNames() const
{
    // The copy is complete before the lock is released.
    const juce::ScopedLock hold(lock);
    return off;
}

juce::StringArray VoiceEqChoices::onNames() const
{
    const juce::ScopedLock hold(lock);
    return on;
}
} // namespace velmar
