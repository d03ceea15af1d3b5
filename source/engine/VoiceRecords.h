// What the engine keeps per slot (the published status and the learned profile) and per voice
// waiting to be taken over by name (from a saved state).
#pragma once

#include "engine/AtomicName.h"
#include "engine/Constants.h"
#include "engine/Relaxed.h"

#include <array>
#include <cstdint>

namespace velmar
{
/** Per-slot values published for the editor. */
struct SlotStatus
{
    Relaxed<std::uint8_t> active;
    Relaxed<float> share;
    Relaxed<float> progress;
    Relaxed<float> pitchHz;
    std::array<Relaxed<float>, kNumFilters> bandGains{};
    Relaxed<std::uint8_t> fromLibrary; // the voice on the slot started from the user's library
};

/** What the engine has learned about the voice on one slot. */
struct VoiceProfile
{
    std::array<Relaxed<float>, kNumBands> spectrum{}; // long-term linear band powers
    Relaxed<std::int32_t> n;                           // frames learned
    Relaxed<float> logPitch{kInitialLogPitch};         // running mean of log2(f0 in Hz)
    Relaxed<std::int32_t> pitchCount;                  // pitch detections averaged in
    std::array<Relaxed<float>, kNumFilters> gains{};   // the slot's EQ curve in dB
    Relaxed<float> progress;                           // 0..1
    AtomicName name;                                   // the voice on the slot
};
/** A voice read from a saved state, waiting to be taken over by name. */
struct SavedVoice
{
    char name[kNameBytes] = {};
    float spectrum[kNumBands] = {};
    float logPitch = 0.0f;
    std::int32_t n = 0;
};
} // namespace velmar
