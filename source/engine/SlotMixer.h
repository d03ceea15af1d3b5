// Follows the automixer: once per block it reads the shared table for the selected group, gives
// each live channel its share of the summed gain and names the dominant slot; once per chunk it
// blends the slots' learned curves by their smoothed shares into the 11 target gains.
#pragma once

#include "engine/VoiceRecords.h"
#include "qm/ChannelTable.h"

namespace velmar
{
/** The processor's published fields that slot selection writes. */
struct SlotSelectionOutput
{
    std::array<SlotStatus, kNumSlots>& status;
    std::array<VoiceProfile, kNumSlots>& profiles;
    std::array<Relaxed<std::uint8_t>, kNumChannels>& eqOffDefault;
    Relaxed<std::uint8_t>& automixerPresent;
    Relaxed<std::int32_t>& dominantSlot;
};

/** The millisecond counter for one selection: read at most once, and only when a live channel's
    age matters, so a block with no channel in the group makes no clock call. */
class SelectionClock
{
public:
    using Counter = std::uint32_t (*)();

    /** A fixed time (ms). */
    SelectionClock(std::uint32_t fixedNow) : value(fixedNow), known(true) {}

    /** The counter, read on first use. */
    static SelectionClock reading(Counter counter) { return SelectionClock(counter); }

    std::uint32_t now()
    {
        if (!known)
        {
            value = read();
            known = true;
        }
        return value;
    }

private:
    explicit SelectionClock(Counter counter) : read(counter) {}

    Counter read = nullptr;
    std::uint32_t value = 0;
    bool known = false;
};

class SlotMixer
{
public:
    static constexpr float kSilentGroup = 0.02f; // summed gain under which the blend holds

    /** Reads the table (null: whole bus) for group 1..4 at the clock's time and updates the shares. */
    void select(const qm::ChannelTable* table, SelectionClock clock, int group, SlotSelectionOutput out);

    /** One chunk's blend: smooths the weights with beta and sums the curves of the slots whose
        EQ is on, each scaled by weight, learning progress and amountGain. Once a smoothing step
        moved no weight, the weights stay as they are until the shares or beta change. */
    void blend(float amountGain, float beta, const std::array<VoiceProfile, kNumSlots>& profiles,
               const std::array<Relaxed<std::uint8_t>, kNumSlots>& eqOff, float (&targets)[kNumFilters]);

    /** The blend coefficient for 40 ms smoothing per chunk at the given rate. */
    static float blendCoefficient(double sampleRate);

    /** The slot with the largest share at the last selection (-1: none), and that share. */
    int dominantSlot() const { return topSlot; }
    float dominantShare() const { return topShare; }

private:
    friend struct SlotMixerProbe;

    // Written only here: a change of shares is what wakes settled weights.
    float shares[kNumSlots] = {};
    float voiceWeights[kNumSlots] = {};
    int topSlot = -1;
    float topShare = 0.0f;

    void normalise(float (&gains)[kNumSlots], float total, Relaxed<std::int32_t>& dominantSlot);
    /** One smoothing step of every weight; notes whether it moved any, and which slots weigh. */
    void smoothWeights(float beta);

    // The gains and total behind the current shares and top slot.
    float normalisedGains[kNumSlots] = {};
    float normalisedTotal = 0.0f;
    bool normalisedValid = false;

    bool sharesShown = false;    // the slots' published shares equal shares
    std::uint64_t shownActive = 0; // channels whose published active flag is 1, one bit each
    bool weightsSettled = false; // the last step, with settledBeta, moved no weight
    float settledBeta = 0.0f;
    int weighingSlots[kNumSlots] = {}; // slots at or above the negligible weight, ascending
    int weighingCount = 0;
};
} // namespace velmar
