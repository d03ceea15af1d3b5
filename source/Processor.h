// VelmarProcessor: the plug-in instance. It declares the parameters and buses, owns every piece
// of the adaptive EQ engine by value, answers the host, and runs the 100 ms message-thread timer.
#pragma once

#include "StateFormat.h"
#include "engine/CurveFit.h"
#include "engine/FilterBank.h"
#include "engine/SlotMixer.h"
#include "engine/SpectralAnalyser.h"
#include "engine/Utf8.h"
#include "engine/Voice.h"
#include "qm/ChannelTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

class VelmarProcessor : public juce::AudioProcessor, public juce::Timer
{
public:
    /** A voice read from a saved state, waiting to be taken over by name. */
    using Saved = velmar::SavedVoice;

    /** One raw parameter value, cached once so the audio thread never looks it up. A host or a
        project can store a NaN or an infinity in it; the audio thread then reads the default. */
    struct GuardedValue
    {
        std::atomic<float>* raw = nullptr;
        float fallback = 0.0f;

        float load() const noexcept
        {
            const float value = raw->load(std::memory_order_relaxed);
            return std::isfinite(value) ? value : fallback;
        }
    };

    struct ParameterHandles
    {
        GuardedValue bypass, group, amount, speed, boost, cut, reset, tol, flo, fhi;
    };

    VelmarProcessor();
    ~VelmarProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& name) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    bool applyBusLayouts(const BusesLayout& layouts) override;

    /** Every 100 ms: finishes the reset handshake and keeps the per-slot EQ-off flags in step
        with the user's per-voice choices. */
    void timerCallback() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    /** Recomputes one slot's EQ curve from its profile and the current limits, and publishes it.
        Audio thread only. */
    void updateCurve(int slot);

    /** The rate the engine was last prepared with, 0 before preparation. The host's own
        getSampleRate() need not be it: a host (or a tool) may prepare at one rate while reporting
        another. */
    double preparedSampleRate() const { return analyser.isPrepared() ? analyser.sampleRate : 0.0; }

    /** The parameter that a host or the editor changes, by id. */
    juce::RangedAudioParameter* parameter(const juce::String& id) const { return state.getParameter(id); }

    // Parameter state.
    juce::AudioProcessorValueTreeState state;

    // Published for the editor; written by the audio thread.
    std::array<velmar::SlotStatus, velmar::kNumSlots> slotStatus{};
    std::array<velmar::Relaxed<float>, velmar::kNumFilters> appliedGains{};
    velmar::Relaxed<std::uint8_t> automixerPresent;
    velmar::Relaxed<std::uint8_t> triggered;
    std::array<velmar::Relaxed<std::uint8_t>, velmar::kNumSlots> eqOff{};
    std::array<velmar::Relaxed<std::uint8_t>, velmar::kNumChannels> eqOffDefault{};

    // The user's per-voice EQ choices, by voice name, guarded by namesLock.
    juce::StringArray eqOnNames;
    juce::StringArray eqOffNames;
    juce::CriticalSection namesLock;

    velmar::Relaxed<std::int32_t> dominantSlot{-1};
    velmar::Relaxed<float> maxAppliedGain;

    ParameterHandles handles;
    const qm::ChannelTable* channelTable = nullptr;

    // The engine, one plain piece per concern.
    velmar::SpectralAnalyser analyser; // FIFO, FFT, band powers, voice activity, noise floor
    velmar::CurveFit curveFit;         // fitMatrix and the curve maths
    velmar::SlotMixer mixer;           // shares, dominant slot, blend
    velmar::FilterBank bank;           // the 11 gliding sections
    std::array<velmar::VoiceProfile, velmar::kNumSlots> profiles{};
    int prevVoice = -1; // the slot that dominated the previous analysis frame

    /** Replaces the voices waiting to be taken over by name (under savedLock); the old list is
        freed on the calling thread. */
    void replaceSavedVoices(std::vector<Saved> voices);

    /** Hands a loaded state's voices to the audio thread together with the request to forget
        what the slots learned, in one step under savedLock, so that no block can restore the
        new voices and then wipe them. */
    void handOverLoadedVoices(std::vector<Saved> voices);

    /** Called between the steps of setStateInformation when set: tests run audio blocks there
        to show that no interleaving with the audio thread loses a voice. */
    std::function<void()> betweenLoadSteps;

    // Voices from a loaded state, guarded by savedLock; the audio thread only ever tries it.
    std::vector<Saved> savedVoices;
    juce::SpinLock savedLock;
    // Whether savedVoices holds anything, readable without the lock (a race-free "empty()").
    std::atomic<bool> savedPending{false};
    // A loaded state waits for the audio thread; set with its voices under savedLock.
    std::atomic<std::uint8_t> stateLoaded{0};
    std::atomic<std::uint8_t> resetDone{0};
    // Set while the host runs a mono source on two pins each way (see applyBusLayouts).
    std::atomic<bool> monoSourceOnStereoPins{false};

private:
    /** How the host's channels map onto the EQ's one or two. */
    struct ChannelRouting
    {
        int processedChannels;
        bool spreadMonoOutput; // channel 0 is copied to channel 1 after processing
    };
    ChannelRouting routeChannels(const juce::AudioBuffer<float>& buffer) const;

    void resetVoices();
    void runAnalysisFrame();
    void takeOverSavedVoices();
    void restoreSavedVoices();
    void completeLoadedParameters(juce::ValueTree& loaded) const;
    void replaceNonFiniteValues(juce::ValueTree& tree) const;
    std::vector<juce::RangedAudioParameter*> rangedParameters() const;
    velmar::CurveLimits readLimits() const;

    float blendCoefficient = 0.0f; // per-chunk smoothing, fixed by the rate
    float glideCoefficient = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmarProcessor)
};
