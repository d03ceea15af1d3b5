// qm::PluginShell: what every Quillmoor plug-in answers the same way, written once. One program
// named "Default", no tail, no MIDI, a window wrapped in the scaled editor, and housekeeping on
// the message thread at a fixed period.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace qm
{
class PluginShell : public juce::AudioProcessor, private juce::Timer
{
public:
    PluginShell(const BusesProperties& buses, const juce::String& name, int housekeepingPeriodMs);
    ~PluginShell() override;

    const juce::String getName() const final { return name; }
    double getTailLengthSeconds() const final { return 0.0; }
    bool acceptsMidi() const final { return false; }
    bool producesMidi() const final { return false; }
    bool hasEditor() const final { return true; }
    int getNumPrograms() final { return 1; }
    int getCurrentProgram() final { return 0; }
    void setCurrentProgram(int) final {}
    /** Hosts list the one program by this name; an empty one fails their scans. */
    const juce::String getProgramName(int) final { return "Default"; }
    void changeProgramName(int, const juce::String&) final {}

    /** The plug-in's window inside the scaled editor. */
    juce::AudioProcessorEditor* createEditor() final;

    /** The plug-in's own window, unscaled; the caller owns it. */
    virtual juce::AudioProcessorEditor* createWindow() = 0;

    /** The message-thread work the timer runs every housekeepingPeriodMs. A host with no message
        loop (an offline renderer) calls it itself after each such period of audio. */
    virtual void housekeeping() = 0;

    const int housekeepingPeriodMs;

protected:
    /** A derived constructor calls this last, and its destructor stopHousekeeping() first, so that
        no tick reaches a plug-in that is not whole. */
    void startHousekeeping() { startTimer(housekeepingPeriodMs); }
    void stopHousekeeping() { stopTimer(); }

private:
    void timerCallback() final { housekeeping(); }

    const juce::String name;
};
} // namespace qm
