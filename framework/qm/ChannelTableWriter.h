// A small writer for the shared channel table, as an automixer drives it: QM Automix, the tests
// and the command-line tools. The equaliser only reads the table.
#pragma once

#include "qm/ChannelTable.h"

#include <algorithm>
#include <cmath>

namespace qm
{
class ChannelTableWriter
{
public:
    explicit ChannelTableWriter(ChannelTable* target = writableChannelTable()) : table(target) {}

    bool valid() const { return table != nullptr; }
    ChannelTable* get() const { return table; }

    /** Publishes a live channel: group 1..4, gain 0..1, heartbeat now. */
    void setChannel(int channel, int group, float gain, const char* name, std::uint32_t now,
                    bool eqOffDefault = false)
    {
        if (!inRange(channel))
            return;
        storeWord(table->group[channel], group);
        setLevel(channel, gain, eqOffDefault);
        storeName(table->name[channel], name);
        beat(channel, now);
    }

    void setLevel(int channel, float gain, bool eqOffDefault = false)
    {
        if (inRange(channel))
            storeWord(table->level[channel], levelWord(gain, eqOffDefault));
    }

    /** The level word for a gain 0..1 (anything else is clamped; NaN reads as 0) and the EQ-off request. */
    static std::uint32_t levelWord(float gain, bool eqOffDefault)
    {
        const float clamped = gain > 0.0f ? std::min(gain, 1.0f) : 0.0f;
        const auto raw = static_cast<std::uint32_t>(std::lround(clamped * static_cast<float>(ChannelTable::kFullScaleGain)));
        return raw | (eqOffDefault ? ChannelTable::kEqOffBit : 0u);
    }

    void setGroup(int channel, int group)
    {
        if (inRange(channel))
            storeWord(table->group[channel], group);
    }

    void setName(int channel, const char* name)
    {
        if (inRange(channel))
            storeName(table->name[channel], name);
    }

    void beat(int channel, std::uint32_t now)
    {
        if (inRange(channel))
            storeWord(table->heartbeat[channel], now);
    }

    /** Takes a channel out of every group. */
    void clear(int channel)
    {
        if (!inRange(channel))
            return;
        storeWord(table->group[channel], 0);
        storeWord(table->level[channel], 0u);
        storeWord(table->heartbeat[channel], 0u);
        storeName(table->name[channel], "");
    }

    void clearAll()
    {
        for (int c = 0; c < ChannelTable::kChannels; ++c)
            clear(c);
    }

private:
    bool inRange(int channel) const { return table != nullptr && channel >= 0 && channel < ChannelTable::kChannels; }

    ChannelTable* table;
};
} // namespace qm
