// The per-block work of one automixer channel.
#include "engine/AutomixEngine.h"

#include "qm/ChannelTableWriter.h"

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

void AutomixEngine::setName(const char* utf8)
{
    bool expected = false;
    while (!nameBusy.compare_exchange_weak(expected, true, std::memory_order_acquire))
        expected = false; // the audio thread holds it only for a 48-byte copy
    std::memset(pendingName, 0, sizeof(pendingName));
    std::strncpy(pendingName, utf8 == nullptr ? "" : utf8, qm::ChannelTable::kNameLength);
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
    for (int c = 0; c < Exchange::kChannels; ++c)
    {
        if (c == publication.channel || qm::loadWord(table.group[c]) != settings.group
            || !qm::heartbeatAlive(qm::loadWord(table.heartbeat[c]), publication.now))
            continue;
        ++liveChannels;
        // Another writer's odd value counts as silence rather than spoiling the whole group.
        const float other = loadPower(publication.exchange->power[c]);
        if (std::isfinite(other) && other > 0.0f)
            total += other;
    }
    return total;
}

void AutomixEngine::process(float* const* audio, int numChannels, int numSamples, const AutomixSettings& settings,
                            const Publication& publication)
{
    takeNewName();
    const float weight = powerWeight(settings.weightDb);
    const float ownPower = power.value() * weight;
    int liveChannels = 1;
    const float total = groupTotal(ownPower, settings, publication, liveChannels);
    if (total > kIdlePower)
        targetShare = ownPower / total;
    else if (targetShare < 0.0f)
        targetShare = 1.0f / static_cast<float>(liveChannels);
    if (!started)
        glide.set(targetShare); // the first block starts where it belongs, without a fade-in
    started = true;

    const float channelScale = numChannels > 0 ? 1.0f / static_cast<float>(numChannels) : 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        float square = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            square += audio[ch][i] * audio[ch][i];
        square *= channelScale;
        followPower(power, square); // a non-finite sample passes through but never poisons the follower
        const float gain = glide.step(targetShare);
        if (settings.applyGain)
            for (int ch = 0; ch < numChannels; ++ch)
                audio[ch][i] *= gain;
    }
    if (!std::isfinite(power.value()))
        power.set(0.0f);

    shownShare.store(targetShare, std::memory_order_relaxed);
    shownGain.store(glide.value(), std::memory_order_relaxed);
    publish(settings, publication, power.value() * weight);
}

void AutomixEngine::publish(const AutomixSettings& settings, const Publication& publication, float weightedPower) const
{
    if (!publication.valid())
        return;
    const int c = publication.channel;
    storePower(publication.exchange->power[c], weightedPower);
    qm::ChannelTableWriter writer(publication.table);
    writer.setGroup(c, settings.group);
    writer.setLevel(c, glide.value(), settings.eqOffByDefault);
    writer.setName(c, publishedName);
    writer.beat(c, publication.now); // last: a reader sees a live channel only once it is whole
}
} // namespace automix
