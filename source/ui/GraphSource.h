// GraphSource: everything the EQ graph reads from the processor, and what it changes there (a
// voice's EQ switch, the voice library), in one place, so the graph's parts never touch its members.
#pragma once

#include "Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace velmar
{

class GraphSource
{
public:
    explicit GraphSource(VelmarProcessor& processor);

    /** A slot the engine reports as live, with its share of the mix and its learning progress. */
    struct LiveVoice
    {
        int slot;
        float share;
        float progress;
    };
    using Gains = float[kNumFilters];

    /** The live slots in slot order. */
    std::vector<LiveVoice> liveVoices() const;
    /** The slot dominating the mix, or -1. */
    int dominantSlot() const;
    /** The processor's trigger flag: the dominant voice of a slot without a trigger channel counts
        as the one the EQ follows while it is set. */
    bool triggered() const;

    juce::String voiceName(int slot) const;
    float pitchHz(int slot) const;
    /** The voice's EQ is switched off by the user. */
    bool eqOff(int slot) const;
    /** An automixer channel whose EQ is off until its voice takes the mix. */
    bool isTrigger(int slot) const;
    void voiceGains(int slot, Gains& gains) const;
    void appliedGains(Gains& gains) const;

    /** The limit of handle 0 (low) or 1 (high) in Hz; its parameter. */
    float limitHz(int handle) const;
    juce::RangedAudioParameter* limitParameter(int handle) const;
    /** What the other voices' curves are scaled by: the amount, or 0 while bypassed. */
    float voiceCurveScale() const;
    /** The rate the filter bank designs at, or a fallback before preparation. */
    double drawingSampleRate() const;

    /** Why the processor follows no channel table and what to do, or empty while it follows one. */
    juce::String tableProblem() const;

    /** Switches the voice's EQ off or on and remembers the choice by the voice's name. */
    void toggleVoiceEq(int slot);

    /** The voice on the slot started from the user's voice library. */
    bool fromLibrary(int slot) const;
    /** What the voice library held when it was last read. */
    const LibraryContents& library() const;
    /** The library holds a voice of exactly this name. */
    bool isKept(const juce::String& name) const;
    /** Keeps the slot's voice in the library or brings its kept copy up to date; false with why. */
    bool keepVoice(int slot, juce::String& problem);
    /** Removes the kept voice of that name; false with why. */
    bool forgetVoice(const juce::String& name, juce::String& problem);
    /** Reads the library's folder again, for changes made by another instance or the renderer. */
    void reloadLibrary();

private:
    float rawValue(const char* id, float fallback) const;

    VelmarProcessor& processor;
};
} // namespace velmar
