// Tests reach the processor's private engine, and the engine's private state, here: to set up
// scenes and to look at the pieces that no view publishes. Nothing outside the tests may.
#pragma once

#include "Processor.h"

namespace velmar
{
/** The engine's private fields under their own names, as references. */
struct EngineTestAccess
{
    explicit EngineTestAccess(Engine& engine)
        : engine(engine), slotStatus(engine.slotStatus), appliedGains(engine.appliedGains),
          triggered(engine.triggered), eqOff(engine.eqOff), eqOffDefault(engine.eqOffDefault),
          dominantSlot(engine.dominantSlot), maxAppliedGain(engine.maxAppliedGain), analyser(engine.analyser),
          mixer(engine.mixer), bank(engine.bank), profiles(engine.profiles), savedVoices(engine.savedVoices),
          savedLock(engine.savedLock), stateLoaded(engine.stateLoaded), resetDone(engine.resetDone)
    {
    }

    void replaceSavedVoices(std::vector<SavedVoice> voices) { engine.replaceSavedVoices(std::move(voices)); }

    Engine& engine;
    std::array<SlotStatus, kNumSlots>& slotStatus;
    std::array<Relaxed<float>, kNumFilters>& appliedGains;
    Relaxed<std::uint8_t>& triggered;
    std::array<Relaxed<std::uint8_t>, kNumSlots>& eqOff;
    std::array<Relaxed<std::uint8_t>, kNumChannels>& eqOffDefault;
    Relaxed<std::int32_t>& dominantSlot;
    Relaxed<float>& maxAppliedGain;
    SpectralAnalyser& analyser;
    SlotMixer& mixer;
    FilterBank& bank;
    std::array<VoiceProfile, kNumSlots>& profiles;
    std::vector<SavedVoice>& savedVoices;
    juce::SpinLock& savedLock;
    std::atomic<std::uint8_t>& stateLoaded;
    std::atomic<std::uint8_t>& resetDone;
};

struct VelmarProcessorTestAccess
{
    static Engine& engine(VelmarProcessor& processor) { return processor.engine; }
};
} // namespace velmar

/** The engine of a processor under test, with its private state open. */
inline velmar::EngineTestAccess engineOf(velmar::VelmarProcessor& processor)
{
    return velmar::EngineTestAccess(velmar::VelmarProcessorTestAccess::engine(processor));
}
