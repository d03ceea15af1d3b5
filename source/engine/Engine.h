// velmar::Engine: the adaptive EQ itself. It follows the automixer, learns each voice, blends the
// learned curves and filters one or two channels in place; the host shell around it only routes
// the buffers, and the editor and the tools read it through an EngineView.
#pragma once

#include "Parameters.h"
#include "StateFormat.h"
#include "engine/CurveFit.h"
#include "engine/FilterBank.h"
#include "engine/SlotMixer.h"
#include "engine/SpectralAnalyser.h"
#include "qm/Utf8.h"
#include "engine/Voice.h"
#include "qm/ChannelTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace velmar
{
class Engine;

/** What the editor and the tools may read of a running engine: the values it publishes for
    display and the learned profiles. Every field is a relaxed atomic, safe on any thread. */
struct EngineView
{
    explicit EngineView(const Engine& engine);

    const std::array<SlotStatus, kNumSlots>& slotStatus;
    const std::array<VoiceProfile, kNumSlots>& profiles;
    const std::array<Relaxed<float>, kNumFilters>& appliedGains;
    const std::array<Relaxed<std::uint8_t>, kNumSlots>& eqOff;
    const std::array<Relaxed<std::uint8_t>, kNumChannels>& eqOffDefault;
    const Relaxed<std::uint8_t>& triggered;
    const Relaxed<std::int32_t>& dominantSlot;
    const Relaxed<float>& maxAppliedGain;

    /** The rate the engine was last prepared with, 0 before preparation. */
    double preparedSampleRate() const;

    /** The name of the voice on the slot, as text. */
    juce::String voiceName(int slot) const;

private:
    const Engine& engine;
};

class Engine
{
public:
    /** Reads the parameters through the handles, which must outlive the engine. */
    explicit Engine(const ParameterHandles& handles);

    /** Sizes every piece for the rate; allocates. What the slots learned is kept. */
    void prepare(double sampleRate);

    bool isPrepared() const { return analyser.isPrepared(); }

    /** One block, in place: right is null for a single channel. hostBypassed acts as the Bypass
        parameter does, for a host whose bypass is not that parameter. Audio thread; never
        allocates, never waits. */
    void process(float* left, float* right, int numSamples, bool hostBypassed = false);

    /** Forgets what every slot learned and restarts the analyser's tracking. Audio thread. */
    void reset();

    EngineView view() const;

    /** The rate the engine was last prepared with, 0 before preparation. A host (or a tool) may
        prepare at one rate while reporting another. */
    double preparedSampleRate() const { return analyser.isPrepared() ? analyser.sampleRate : 0.0; }

    /** Recomputes one slot's EQ curve from its profile and the current limits, and publishes it.
        Audio thread only. */
    void updateCurve(int slot);

    // The saved-voice hand-over. The audio thread only ever tries savedLock.

    /** Replaces the voices waiting to be taken over by name; the old list is freed on the
        calling thread. */
    void replaceSavedVoices(std::vector<SavedVoice> voices);

    /** Hands a loaded state's voices to the audio thread together with the request to forget
        what the slots learned, in one step, so that no block can restore the new voices and
        then wipe them. */
    void handOverLoadedVoices(std::vector<SavedVoice> voices);

    /** Calls visit(const SavedVoice&) for each waiting voice, under the lock. */
    template <typename Visit>
    void forEachSavedVoice(Visit&& visit) const
    {
        const juce::SpinLock::ScopedLockType lock(savedLock);
        for (const auto& saved : savedVoices)
            visit(saved);
    }

    // The momentary reset: a block performs a requested reset once and latches it here; the
    // message thread returns the parameter, and re-arms the latch once the request is gone.
    bool resetServed() const { return resetDone.load() == 1; }
    void rearmReset() { resetDone.store(0); }

    /** Message thread: sets each live slot's EQ-off flag from isOff(name, channelDefault). */
    template <typename IsOff>
    void refreshEqOff(IsOff&& isOff)
    {
        const EngineView shown = view();
        for (int slot = 0; slot < kNumSlots; ++slot)
        {
            if (slotStatus[static_cast<size_t>(slot)].active.load() != 1)
                continue;
            const bool byDefault = slot < kNumChannels && eqOffDefault[static_cast<size_t>(slot)].load() != 0;
            eqOff[static_cast<size_t>(slot)].store(isOff(shown.voiceName(slot), byDefault) ? 1 : 0);
        }
    }

    /** Switches one slot's EQ at once, ahead of the next refresh. */
    void setEqOff(int slot, bool off) { eqOff[static_cast<size_t>(slot)].store(off ? 1 : 0); }

    // Published for the editor; written by the audio thread.
    std::array<SlotStatus, kNumSlots> slotStatus{};
    std::array<Relaxed<float>, kNumFilters> appliedGains{};
    Relaxed<std::uint8_t> automixerPresent;
    Relaxed<std::uint8_t> triggered;
    std::array<Relaxed<std::uint8_t>, kNumSlots> eqOff{};
    std::array<Relaxed<std::uint8_t>, kNumChannels> eqOffDefault{};
    Relaxed<std::int32_t> dominantSlot{-1};
    Relaxed<float> maxAppliedGain;

    /** The table the audio thread reads, once per block; null means the whole bus. */
    std::atomic<const qm::ChannelTable*> channelTable{nullptr};

    /** Message thread: when the table's file was deleted or replaced and mapped anew, the next
        block reads the new mapping (the old one stays mapped, so a block that still reads it is
        safe). */
    void followTable();

    // One plain piece per concern.
    SpectralAnalyser analyser; // FIFO, FFT, band powers, voice activity, noise floor
    CurveFit curveFit;         // fitMatrix and the curve maths
    SlotMixer mixer;           // shares, dominant slot, blend
    FilterBank bank;           // the 11 gliding sections
    std::array<VoiceProfile, kNumSlots> profiles{};
    int prevVoice = -1; // the slot that dominated the previous analysis frame

    // Voices from a loaded state, guarded by savedLock.
    std::vector<SavedVoice> savedVoices;
    mutable juce::SpinLock savedLock;
    // Whether savedVoices holds anything, readable without the lock (a race-free "empty()").
    std::atomic<bool> savedPending{false};
    // A loaded state waits for the audio thread; set with its voices under savedLock.
    std::atomic<std::uint8_t> stateLoaded{0};
    std::atomic<std::uint8_t> resetDone{0};

private:
    void serveResetRequest();
    void runAnalysisFrame();
    void takeOverSavedVoices();
    void restoreSavedVoices();
    CurveLimits readLimits() const;

    const ParameterHandles& handles;
    const qm::ChannelTable* followedTable = nullptr; // what followTable() last handed over
    float blendCoefficient = 0.0f; // per-chunk smoothing, fixed by the rate
    float glideCoefficient = 0.0f;
};
} // namespace velmar
