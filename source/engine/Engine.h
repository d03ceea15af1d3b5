// velmar::Engine: the adaptive EQ itself. It follows the automixer, learns each voice, blends the
// learned curves and filters one or two channels in place. A host shell hands it the parameters'
// values as EngineSettings once per block; the editor and the tools read it through an EngineView.
#pragma once

#include "engine/CurveFit.h"
#include "engine/FilterBank.h"
#include "engine/Parameters.h"
#include "engine/SlotMixer.h"
#include "engine/SpectralAnalyser.h"
#include "engine/VoiceRecords.h"
#include "qm/ChannelTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace velmar
{
class Engine;
struct EngineTestAccess;

/** The parameters as one block uses them, in the table's units; the defaults are the table's. */
struct EngineSettings
{
    bool bypassed = false;      // the Bypass parameter, or a host's own bypass
    int group = 1;              // the channel group followed, 1..4
    float amount = params::of(params::amount).defaultValue; // percent
    float speed = params::of(params::speed).defaultValue;   // seconds
    bool resetRequested = false; // "reset" is held at "Resetting"
    CurveLimits limits;
};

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
    /** Follows the process's channel table, when there is one. */
    Engine();

    /** Sizes every piece for the rate; allocates. What the slots learned is kept. */
    void prepare(double sampleRate);

    bool isPrepared() const { return analyser.isPrepared(); }

    /** One block, in place: right is null for a single channel. Audio thread; never allocates,
        never waits. */
    void process(float* left, float* right, int numSamples, const EngineSettings& settings);

    /** Forgets what every slot learned and restarts the analyser's tracking. Audio thread. */
    void reset();

    EngineView view() const;

    /** The rate the engine was last prepared with, 0 before preparation. A host (or a tool) may
        prepare at one rate while reporting another. */
    double preparedSampleRate() const { return analyser.isPrepared() ? analyser.preparedRate() : 0.0; }

    /** Gives a slot a finished curve without learning, so that its targets are these gains
        (times the amount): a fixed EQ for benchmarks and tools. Call it between blocks, on the
        thread that processes. */
    void holdCurve(int slot, const float (&gainsDb)[kNumFilters]);

    /** Samples between analysis frames at the prepared rate. */
    int analysisHop() const { return analyser.hop(); }

    /** Samples of input still needed before the next analysis frame runs. */
    int samplesToNextFrame() const { return analyser.samplesToFill(); }

    /** True while every section is flat with silent state, so filtering skips them all. */
    bool filtersAreIdle() const;

    // The saved-voice hand-over. The audio thread only ever tries savedLock.

    /** Replaces the voices waiting to be taken over by name; the old list is freed on the
        calling thread. */
    void replaceSavedVoices(std::vector<SavedVoice> voices);

    /** Hands a loaded state's voices to the audio thread together with the request to forget
        what the slots learned, in one step, so that no block can restore the new voices and
        then wipe them. */
    void handOverLoadedVoices(std::vector<SavedVoice> voices);

    /** The user's kept voices. A talker whose name matches one starts from it, as from a saved
        state, when its slot has learned nothing and the project holds no voice under that name;
        the list is never used up. The old list is freed on the calling thread. */
    void replaceLibraryVoices(std::vector<SavedVoice> voices);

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

    /** Message thread: when the table's file was deleted or replaced and mapped anew, the next
        block reads the new mapping (the old one stays mapped, so a block that still reads it is
        safe). */
    void followTable();

    /** Whether blocks follow a channel table; without one the bus is one voice. */
    bool followsChannelTable() const { return channelTable.load() != nullptr; }

    /** The table blocks read (null: the whole bus). Tests and tools that write their own table
        hand it over here. */
    void useChannelTable(const qm::ChannelTable* table) { channelTable.store(table, std::memory_order_release); }

private:
    friend struct EngineView;
    friend struct EngineTestAccess;

    /** Recomputes one slot's EQ curve from its profile and the block's limits, and publishes it. */
    void updateCurve(int slot);
    void serveResetRequest();
    void runAnalysisFrame();
    void takeOverSavedVoices();
    void restoreSavedVoices();
    /** Starts each slot that its project's voices left unlearned from the library, once per
        name that the slot shows. */
    void recallLibraryVoices();
    bool projectHasVoice(const char* name) const;
    /** A live, named slot that has learned nothing: it may start from a saved or kept voice.
        Gives the slot's name. */
    bool awaitsVoice(int slot, char (&name)[kNameBytes]) const;
    /** Starts the slot's profile from a saved or kept voice and computes its curve. */
    void startFrom(int slot, const SavedVoice& voice);
    /** Swaps in the voices waiting to be taken over, under the lock; a loaded state's request to
        forget what the slots learned goes with them in the same step. The previous list comes
        back in voices, to be freed outside the lock. */
    void swapInSavedVoices(std::vector<SavedVoice>& voices, bool fromLoadedState);

    // Published for the editor; written by the audio thread.
    std::array<SlotStatus, kNumSlots> slotStatus{};
    std::array<Relaxed<float>, kNumFilters> appliedGains{};
    Relaxed<std::uint8_t> automixerPresent;
    Relaxed<std::uint8_t> triggered;
    std::array<Relaxed<std::uint8_t>, kNumSlots> eqOff{};
    std::array<Relaxed<std::uint8_t>, kNumChannels> eqOffDefault{};
    Relaxed<std::int32_t> dominantSlot{-1};
    Relaxed<float> maxAppliedGain;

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
    // The user's kept voices, guarded by savedLock, and whether there are any.
    std::vector<SavedVoice> libraryVoices;
    std::atomic<bool> libraryPending{false};
    // Per slot, the hash of the name last looked up in the library (0: none since the library or
    // the slot changed), so that a talker the library does not know costs one hash per block.
    std::array<std::uint64_t, kNumSlots> libraryLookedUp{};
    std::atomic<bool> libraryReplaced{false};
    // A loaded state waits for the audio thread; set with its voices under savedLock.
    std::atomic<std::uint8_t> stateLoaded{0};
    std::atomic<std::uint8_t> resetDone{0};

    /** The table the audio thread reads, once per block; null means the whole bus. */
    std::atomic<const qm::ChannelTable*> channelTable{nullptr};
    EngineSettings settings; // the current block's
    const qm::ChannelTable* followedTable = nullptr; // what followTable() last handed over
    float blendCoefficient = 0.0f; // per-chunk smoothing, fixed by the rate
    float glideCoefficient = 0.0f;
};
} // namespace velmar
