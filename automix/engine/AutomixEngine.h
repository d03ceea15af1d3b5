// One QM Automix channel on the audio thread: follows the input's power, trades it with the other
// channels of its group through the exchange file, glides its gain towards its share and, in
// automix mode, applies it; then publishes group, level, name and heartbeat in the channel table.
// Plain C++: no host, no allocation, no lock beyond a try-lock for the name.
//
// The table may lie on a disk, where a store to a page the kernel has just written back faults on
// the audio thread. So a field is stored only when its value changes, and the heartbeat once every
// kBeatMs.
#pragma once

#include "automix/engine/AutomixParameters.h"
#include "automix/engine/Exchange.h"
#include "automix/engine/GainSharing.h"

#include <atomic>
#include <cstdint>

namespace automix
{
struct AutomixSettings
{
    int group = static_cast<int>(params::of(params::group).defaultValue) + 1; // 1..4 for A..D
    bool applyGain = params::of(params::mode).defaultValue == params::kAutomixMode; // false publishes only
    float weightDb = params::of(params::weight).defaultValue; // biases this channel's share
    bool eqOffByDefault = params::of(params::eqOff).defaultValue > 0.5f; // the table's request bit
};

/** Where a block publishes: the held channel, or -1 to publish nothing. */
struct Publication
{
    qm::ChannelTable* table = nullptr;
    Exchange* exchange = nullptr;
    int channel = -1;
    std::uint32_t now = 0;

    bool valid() const { return table != nullptr && exchange != nullptr && channel >= 0 && channel < Exchange::kChannels; }
};

class AutomixEngine
{
public:
    /** How often the heartbeat is renewed: a quarter of the readers' liveness window, so that a
        reader never sees a live channel go stale. */
    static constexpr std::uint32_t kBeatMs = 100;
    static_assert(kBeatMs * 4 <= qm::ChannelTable::kAliveMs);

    void prepare(double sampleRate);

    /** One block, in place. Silence of the whole group holds the last share. */
    void process(float* const* audio, int numChannels, int numSamples, const AutomixSettings& settings,
                 const Publication& publication);

    /** Any thread but the audio thread: the name to publish, at most 47 bytes, cleaned
        (qm::cleanName). `order` numbers the caller's choices of name: two threads that rename at
        once may hand their names over in the opposite order, and a name chosen before the one
        already handed over is dropped. */
    void setName(const char* utf8, std::uint32_t order);

    /** The share the gain glides towards, and the gain reached at the end of the last block. */
    float share() const { return shownShare.load(std::memory_order_relaxed); }
    float gain() const { return shownGain.load(std::memory_order_relaxed); }

private:
    float groupTotal(float ownPower, const AutomixSettings& settings, const Publication& publication, int& liveChannels) const;
    void takeNewName();
    void publish(const AutomixSettings& settings, const Publication& publication, float weightedPower) const;
    /** The block's samples: follows their power and, when asked, applies the gliding gain. */
    template <int kChannels>
    void runSamples(float* const* audio, int numChannels, int numSamples, bool applyGain);
    /** powerWeight(weightDb), taken again only when weightDb changes. */
    float weightFor(float weightDb);
    /** This channel's power times its weight, at most kMaxPower. */
    float weightedPower(float weight) const;

    OnePole power; // of the mean square over the channels
    OnePole glide; // the gain, towards the share
    float targetShare = -1.0f; // none yet: the first block starts at an equal share
    std::uint32_t weightDbBits = 0x7fc00001u; // a NaN's: powerWeight gives 1 for it, as cachedWeight holds
    float cachedWeight = 1.0f;
    bool started = false;

    std::atomic<bool> nameBusy{false};
    std::atomic<bool> nameChanged{false};
    char pendingName[qm::ChannelTable::kNameBytes] = {};
    std::uint32_t pendingOrder = 0; // under nameBusy
    char publishedName[qm::ChannelTable::kNameBytes] = {};

    std::atomic<float> shownShare{0.0f};
    std::atomic<float> shownGain{0.0f};
};
} // namespace automix
