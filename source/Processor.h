// VelmarProcessor: the host shell around the adaptive EQ. It declares the parameters and buses,
// routes the host's channels into its private Engine with the block's settings, saves and
// loads the state, and does the 100 ms housekeeping.
#pragma once

#include "StateFormat.h"
#include "VoiceEqChoices.h"
#include "engine/Engine.h"
#include "engine/Parameters.h"
#include "library/VoiceLibrary.h"
#include "qm/PluginShell.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmar
{
struct VelmarProcessorTestAccess;

class VelmarProcessor : public qm::PluginShell
{
public:
    /** mainBuses is the layout of the input and the output a host starts with: stereo, or mono
        for the mono LV2, whose format cannot negotiate one. */
    explicit VelmarProcessor(const juce::AudioChannelSet& mainBuses = juce::AudioChannelSet::stereo());
    ~VelmarProcessor() override;

    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** A host's bypass that does not go through getBypassParameter (LV2's "enabled" port): the EQ
        glides to flat as with the Bypass parameter, which keeps the user's setting. */
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** The Bypass parameter, so that a host's bypass glides to flat. None under LV2, whose wrapper
        would overwrite it from the host's "enabled" port on every block. */
    juce::AudioProcessorParameter* getBypassParameter() const override;
    /** The panel above the EQ graph. */
    juce::AudioProcessorEditor* createWindow() override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    bool applyBusLayouts(const BusesLayout& layouts) override;

    /** Every 100 ms: finishes the reset handshake, keeps the per-slot EQ-off flags in step with
        the user's per-voice choices, and follows the channel table's file. */
    void housekeeping() override;

    /** Why there is no channel table and what to do about it, or empty while there is one. */
    juce::String tableProblem() const;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    /** What the editor and the tools read of the engine. */
    EngineView view() const { return engine.view(); }

    /** The rate the engine was last prepared with, 0 before preparation. */
    double preparedSampleRate() const { return engine.preparedSampleRate(); }

    /** The parameter that a host or the editor changes, by id. */
    juce::RangedAudioParameter* parameter(const juce::String& id) const { return state.getParameter(id); }

    /** Switches the EQ of the voice on the slot off or back on, and remembers the choice by the
        voice's name. Message thread. */
    void toggleVoiceEq(int slot);

    VoiceEqChoices& voiceEqChoices() { return eqChoices; }

    // The voice library: the user's kept voices, recalled by name. Message thread; these read
    // and write files.

    /** Reads the library again and hands its voices to the engine. */
    void reloadLibrary();

    /** The library in another folder (empty: the user's own), or none at all: the renderer's
        --library and --no-library. The user's own folder until then. */
    void useLibrary(std::optional<std::string> folder);

    /** Keeps the voice on the slot in the library, or brings its kept copy up to date. False,
        with why, for a voice that names no person or was learned too briefly, or a library
        that cannot be written. */
    bool keepVoice(int slot, std::string& problem);

    /** Removes the kept voice of that name from the library. */
    bool forgetVoice(const std::string& name, std::string& problem);

    /** What the library held at the last reload: its voices and what was skipped. */
    const LibraryContents& libraryContents() const { return kept; }

    // Parameter state.
    juce::AudioProcessorValueTreeState state;
    ParameterHandles handles;

    /** Called between the steps of setStateInformation when set: tests run audio blocks there
        to show that no interleaving with the audio thread loses a voice. */
    std::function<void()> betweenLoadSteps;

private:
    friend struct VelmarProcessorTestAccess;

    /** The parameters as this block uses them. */
    EngineSettings blockSettings(bool hostBypassed) const;

    /** How the host's channels map onto the EQ's one or two. */
    struct ChannelRouting
    {
        int processedChannels;
        bool spreadMonoOutput; // channel 0 is copied to channel 1 after processing
    };
    ChannelRouting routeChannels(const juce::AudioBuffer<float>& buffer) const;
    void process(juce::AudioBuffer<float>& buffer, bool hostBypassed);
    /** Stereo in, mono out: what Ardour asks of a VST3 on a mono track. */
    static bool isMonoSourceRequest(const BusesLayout& layouts);

    void completeLoadedParameters(juce::ValueTree& loaded) const;
    void replaceNonFiniteValues(juce::ValueTree& tree) const;
    std::vector<juce::RangedAudioParameter*> rangedParameters() const;

    Engine engine;
    VoiceEqChoices eqChoices;
    std::unique_ptr<VoiceLibrary> library; // none while the library is off
    LibraryContents kept;
    // Set while the host runs a mono source on two pins each way (see applyBusLayouts); any
    // other layout question ends it (see isBusesLayoutSupported).
    mutable std::atomic<bool> monoSourceOnStereoPins{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmarProcessor)
};
} // namespace velmar
