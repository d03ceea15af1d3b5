// QM Automix's own shared file, beside the channel table: which instance holds which channel, and
// each channel's weighted input power, so that the instances of a group can share gain without
// touching the table's documented fields.
#pragma once

#include "qm/ChannelTable.h"

#include <cstdint>

namespace automix
{
struct Exchange
{
    static constexpr int kChannels = qm::ChannelTable::kChannels;

    /** The holder's token in the high 32 bits and its millisecond counter at its last renewal in
        the low 32; 0 when nobody holds the channel. One word, so a claim is one compare-and-swap. */
    std::uint64_t claim[kChannels];
    /** The bits of a float: the channel's short-term input power times its weight. */
    std::uint32_t power[kChannels];
};

static_assert(sizeof(Exchange) == 768);

constexpr const char* kExchangeFile = "automix_v1.bin";
constexpr qm::SharedFileSpec kExchangeSpec{kExchangeFile, sizeof(Exchange)};

/** Where the exchange file of this process's channel table lives. Every instance stores into it
    on every block, so it goes in the user's memory-backed runtime folder where there is one
    (qm::runtimeFolder()), where no writeback ever makes a store fault, named after the table's
    folder: instances that share a table share it, and those of another TMPDIR never do. Without
    a runtime folder it lies beside the table as automix_v1.bin. */
qm::SharedFilePlace exchangePlace();

/** The exchange file of this process, mapped for writing on the first call under the table's
    checks; null when it could not be mapped safely. Lock-free. */
Exchange* sharedExchange();

/** Maps the exchange file again when it was deleted or replaced (see qm::SharedFileFollower) and
    returns sharedExchange(). Never on the audio thread. */
Exchange* followSharedExchange();

/** Why sharedExchange() is null, when it is. */
qm::SharedFileCheck sharedExchangeCheck();

/** Milliseconds from `then` to `now` on the shared millisecond counter; negative when `then` is a
    moment later than `now`, as when another process stamps it between our reading and our look. */
constexpr std::int32_t ageMs(std::uint32_t then, std::uint32_t now)
{
    return static_cast<std::int32_t>(now - then);
}

inline std::uint64_t loadClaim(const std::uint64_t& word)
{
    return __atomic_load_n(&word, __ATOMIC_ACQUIRE);
}

inline float loadPower(const std::uint32_t& word)
{
    const std::uint32_t bits = qm::loadWord(word);
    float value;
    static_assert(sizeof(value) == sizeof(bits));
    __builtin_memcpy(&value, &bits, sizeof(value));
    return value;
}

inline void storePower(std::uint32_t& word, float value)
{
    std::uint32_t bits;
    __builtin_memcpy(&bits, &value, sizeof(bits));
    qm::storeWord(word, bits);
}
} // namespace automix
