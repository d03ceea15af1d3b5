// The per-block work of one automixer channel.
#include "automix/engine/AutomixEngine.h"

#include "qm/ChannelTableWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace automix
{
void AutomixEngine::prepare(double sampleRate)
{
    power.prepare(kPowerMs, sampleRate);
    glide.prepare(kGainMs, sampleRate);
    power.set(0.0f);
    targetShare = -1.0f;
    started = false;
}

void AutomixEngine::setName(const char* utf8, std::uint32_t order)
{
    bool expected = false;
    while (!nameBusy.compare_exchange_weak(expected, true, std::memory_order_acquire))
        expected = false; // the audio thread holds it only for a 48-byte copy
    if (static_cast<std::int32_t>(order - pendingOrder) < 0)
    {
        nameBusy.store(false, std::memory_order_release);
        return; // overtaken by a name chosen later
    }
    pendingOrder = order;
    std::memset(pendingName, 0, sizeof(pendingName));
    std::strncpy(pendingName, utf8 == nullptr ? "" : utf8, qm::ChannelTable::kNameLength);
    qm::cleanName(pendingName, sizeof(pendingName));
    nameChanged.store(true, std::memory_order_relaxed);
    nameBusy.store(false, std::memory_order_release);
}

void AutomixEngine::takeNewName()
{
    if (!nameChanged.load(std::memory_order_relaxed))
        return;
    bool expected = false;
    if (!nameBusy.compare_exchange_strong(expected, true, std::memory_order_acquire))
        return; // the message thread is writing it: next block
    std::memcpy(publishedName, pendingName, sizeof(publishedName));
    nameChanged.store(false, std::memory_order_relaxed);
    nameBusy.store(false, std::memory_order_release);
}

float AutomixEngine::groupTotal(float ownPower, const AutomixSettings& settings, const Publication& publication,
                                int& liveChannels) const
{
    liveChannels = 1;
    float total = ownPower;
    if (!publication.valid())
        return total;
    const auto& table = *publication.table;
    // The group's other live channels in ascending order, so the sum rounds as a scan of all 64 would.
    std::uint64_t others = qm::groupMembers(table, settings.group) & qm::liveChannels(table, publication.now)
                         & ~(std::uint64_t{1} << publication.channel);
    liveChannels += std::popcount(others);
    for (; others != 0; others &= others - 1)
    {
        // Another writer's odd value counts as silence rather than spoiling the whole group. Adding
        // that +0 leaves the total, which is never -0, as it was.
        const float other = loadPower(publication.exchange->power[std::countr_zero(others)]);
        total += std::isfinite(other) && other > 0.0f ? std::min(other, kMaxPower) : 0.0f;
    }
    return total;
}

void AutomixEngine::process(float* const* audio, int numChannels, int numSamples, const AutomixSettings& settings,
                            const Publication& publication)
{
    takeNewName();
    const float weight = weightFor(settings.weightDb);
    const float ownPower = weightedPower(weight);
    int liveChannels = 1;
    const float total = groupTotal(ownPower, settings, publication, liveChannels);
    if (total > kIdlePower)
        targetShare = ownPower / total; // every term is at most kMaxPower: finite, 0..1
    else if (targetShare < 0.0f)
        targetShare = 1.0f / static_cast<float>(liveChannels);
    if (!started)
        glide.set(targetShare); // the first block starts where it belongs, without a fade-in
    started = true;

    if (numChannels == 1)
        runSamples<1>(audio, 1, numSamples, settings.applyGain);
    else if (numChannels == 2)
        runSamples<2>(audio, 2, numSamples, settings.applyGain);
    else
        runSamples<0>(audio, numChannels, numSamples, settings.applyGain);
    if (!std::isfinite(power.value()))
        power.set(0.0f);
    if (!std::isfinite(glide.value()))
        glide.set(targetShare); // never held: the next block would start from it

    shownShare.store(targetShare, std::memory_order_relaxed);
    shownGain.store(glide.value(), std::memory_order_relaxed);
    publish(settings, publication, weightedPower(weight));
}

template <int kChannels>
void AutomixEngine::runSamples(float* const* audio, int numChannels, int numSamples, bool applyGain)
{
    // kChannels 0: any count, known only at run time; 1 and 2 let the channel loops unroll.
    const int channels = kChannels > 0 ? kChannels : numChannels;
    const float channelScale = channels > 0 ? 1.0f / static_cast<float>(channels) : 0.0f;
    // The followers and the target run on local copies: a sample stored through `audio` may alias
    // a member float, which would put a store and a reload into every step's dependency chain.
    OnePole blockPower = power, blockGlide = glide;
    const float target = targetShare;
    for (int i = 0; i < numSamples; ++i)
    {
        float square = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            square += audio[ch][i] * audio[ch][i];
        square *= channelScale;
        followPower(blockPower, square); // a non-finite sample passes through but never poisons the follower
        const float gain = blockGlide.step(target);
        if (applyGain)
            for (int ch = 0; ch < channels; ++ch)
                audio[ch][i] *= gain;
    }
    power = blockPower;
    glide = blockGlide;
}

float AutomixEngine::weightFor(float weightDb)
{
    // The weight moves only with its parameter: its power is taken once per change, not per block.
    if (std::bit_cast<std::uint32_t>(weightDb) != weightDbBits)
    {
        weightDbBits = std::bit_cast<std::uint32_t>(weightDb);
        cachedWeight = powerWeight(weightDb);
    }
    return cachedWeight;
}

float AutomixEngine::weightedPower(float weight) const
{
    return std::min(power.value() * weight, kMaxPower);
}

void AutomixEngine::publish(const AutomixSettings& settings, const Publication& publication, float weightedPower) const
{
    if (!publication.valid())
        return;
    const int c = publication.channel;
    if (loadPower(publication.exchange->power[c]) != weightedPower)
        storePower(publication.exchange->power[c], weightedPower);
    auto& table = *publication.table;
    if (qm::loadWord(table.group[c]) != settings.group)
        qm::storeWord(table.group[c], settings.group);
    const std::uint32_t level = qm::ChannelTableWriter::levelWord(glide.value(), settings.eqOffByDefault);
    if (qm::loadWord(table.level[c]) != level)
        qm::storeWord(table.level[c], level);
    char shown[qm::ChannelTable::kNameBytes];
    qm::loadName(table.name[c], shown);
    if (std::memcmp(shown, publishedName, sizeof(shown)) != 0)
        qm::storeName(table.name[c], publishedName);
    // Last: a reader sees a live channel only once it is whole. A beat from the future (before a
    // restart of the counter) is renewed at once.
    const std::int32_t age = ageMs(qm::loadWord(table.heartbeat[c]), publication.now);
    if (age < 0 || age >= static_cast<std::int32_t>(kBeatMs))
        qm::storeWord(table.heartbeat[c], publication.now);
}
} // namespace automix
