// Slot selection from the channel table, and the per-chunk curve blend.
#include "engine/SlotMixer.h"

#include "qm/NameBytes.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace velmar
{
namespace
{
constexpr auto kFullGain = static_cast<float>(qm::ChannelTable::kFullScaleGain);
constexpr float kNegligibleWeight = 1e-4f; // a slot below this weight adds nothing
constexpr double kBlendSeconds = 0.04;
constexpr char kWholeBusName[kNameBytes] = "#bus";

/** The name of an unnamed channel: "#" and its number in decimal. snprintf is no tool for the
    audio thread: it consults the locale and may allocate. */
void nameUnnamedChannel(char (&name)[kNameBytes], int channel)
{
    char reversed[10]; // the digits of any non-negative int
    int count = 0;
    auto value = static_cast<unsigned>(channel);
    do
    {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    name[0] = '#';
    for (int i = 0; i < count; ++i)
        name[1 + i] = reversed[count - 1 - i];
    name[1 + count] = 0;
}

/** Clears the block's gains with vector stores: left to itself GCC makes a zeroed array a
    string store, whose start-up cost was a fifth of a flat block's selection. */
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("no-tree-loop-distribute-patterns")]]
#endif
void zeroGains(float (&gains)[kNumSlots])
{
    for (float& gain : gains)
        gain = 0.0f;
}
} // namespace

float SlotMixer::blendCoefficient(double sampleRate)
{
    return 1.0f - std::exp(-static_cast<float>(kChunkSize) / static_cast<float>(kBlendSeconds * sampleRate));
}

void SlotMixer::select(const qm::ChannelTable* table, SelectionClock clock, int group, SlotSelectionOutput out)
{
    float gains[kNumSlots];
    zeroGains(gains);
    float total = 0.0f;
    bool anyAlive = false;

    if (table != nullptr)
    {
        const std::uint64_t inGroup = qm::groupMembers(*table, group);
        // The other groups' channels are inactive; a flag already at 0 needs no store.
        for (std::uint64_t others = shownActive & ~inGroup; others != 0; others &= others - 1)
            out.status[static_cast<size_t>(std::countr_zero(others))].active = 0;
        shownActive &= inGroup;
        for (std::uint64_t members = inGroup; members != 0; members &= members - 1)
        {
            const int j = std::countr_zero(members);
            const std::uint64_t bit = std::uint64_t{1} << j;
            const bool alive = qm::heartbeatAlive(qm::loadWord(table->heartbeat[j]), clock.now());
            out.status[static_cast<size_t>(j)].active = alive ? 1 : 0;
            shownActive = alive ? shownActive | bit : shownActive & ~bit;
            if (!alive)
                continue;

            const std::uint32_t level = qm::loadWord(table->level[j]);
            out.eqOffDefault[static_cast<size_t>(j)] = qm::eqOffByDefault(level) ? 1 : 0;
            gains[j] = static_cast<float>(qm::gainBits(level)) / kFullGain;
            total += gains[j];

            char name[kNameBytes];
            qm::loadName(table->name[j], name);
            qm::cleanName(name, sizeof(name)); // no control character reaches a window or a saved state
            if (name[0] == 0)
                nameUnnamedChannel(name, j);
            auto& profile = out.profiles[static_cast<size_t>(j)];
            if (!profile.name.equals(name))
                profile.name.write(name); // a renamed channel keeps what it learned
            anyAlive = true;
        }
    }

    if (anyAlive)
    {
        out.status[kWholeBusSlot].active = 0;
        out.automixerPresent = 1;
        if (total > kSilentGroup)
            normalise(gains, total, out.dominantSlot);
        else
        {
            // The whole group is silent: hold the blend as it was.
            normalisedValid = false;
            topShare = 0.0f;
            out.dominantSlot = -1;
        }
    }
    else
    {
        gains[kWholeBusSlot] = 1.0f;
        out.profiles[kWholeBusSlot].name.write(kWholeBusName);
        out.status[kWholeBusSlot].active = 1;
        out.automixerPresent = 0;
        normalise(gains, 1.0f, out.dominantSlot);
    }

    // The published shares are only ever written here: shares that did not change are there already.
    if (!sharesShown)
    {
        for (int i = 0; i < kNumSlots; ++i)
            out.status[static_cast<size_t>(i)].share = shares[i];
        sharesShown = true;
    }
}

void SlotMixer::normalise(float (&gains)[kNumSlots], float total, Relaxed<std::int32_t>& dominantSlot)
{
    // The same gains as last time give the same shares and the same top slot: a steady table
    // costs one comparison per block instead of 65 divisions.
    if (normalisedValid && std::memcmp(&total, &normalisedTotal, sizeof(total)) == 0
        && std::memcmp(gains, normalisedGains, sizeof(normalisedGains)) == 0)
    {
        dominantSlot = topShare > 0.5f ? topSlot : -1;
        return;
    }
    std::memcpy(normalisedGains, gains, sizeof(normalisedGains));
    normalisedTotal = total;
    normalisedValid = true;
    topSlot = -1;
    topShare = 0.0f;
    float next[kNumSlots];
    for (int i = 0; i < kNumSlots; ++i)
    {
        next[i] = gains[i] / total;
        if (next[i] > topShare)
        {
            topShare = next[i];
            topSlot = i;
        }
    }
    if (std::memcmp(next, shares, sizeof(shares)) != 0)
    {
        std::memcpy(shares, next, sizeof(shares));
        weightsSettled = false;
        sharesShown = false;
    }
    dominantSlot = topShare > 0.5f ? topSlot : -1;
}

void SlotMixer::blend(float amountGain, float beta, const std::array<VoiceProfile, kNumSlots>& profiles,
                      const std::array<Relaxed<std::uint8_t>, kNumSlots>& eqOff, float (&targets)[kNumFilters])
{
    std::fill(std::begin(targets), std::end(targets), 0.0f);
    if (!weightsSettled || std::memcmp(&beta, &settledBeta, sizeof(beta)) != 0)
        smoothWeights(beta);
    for (int k = 0; k < weighingCount; ++k)
    {
        const int i = weighingSlots[k];
        const auto& profile = profiles[static_cast<size_t>(i)];
        const float factor = eqOff[static_cast<size_t>(i)] != 0 ? 0.0f : voiceWeights[i] * profile.progress * amountGain;
        if (factor == 0.0f)
            continue; // adds exact zeros
        for (int f = 0; f < kNumFilters; ++f)
            targets[f] += factor * profile.gains[static_cast<size_t>(f)];
    }
}

void SlotMixer::smoothWeights(float beta)
{
    float before[kNumSlots];
    std::memcpy(before, voiceWeights, sizeof(before));
    // Every weight moves, in a loop of its own that the compiler vectorises; few slots weigh.
    for (int i = 0; i < kNumSlots; ++i)
        voiceWeights[i] += (shares[i] - voiceWeights[i]) * beta;
    // Compared as bits: the step is a pure function of shares, beta and the weights.
    weightsSettled = std::memcmp(before, voiceWeights, sizeof(before)) == 0;
    settledBeta = beta;
    weighingCount = 0;
    for (int i = 0; i < kNumSlots; ++i)
        if (!(voiceWeights[i] < kNegligibleWeight))
            weighingSlots[weighingCount++] = i;
}
} // namespace velmar
