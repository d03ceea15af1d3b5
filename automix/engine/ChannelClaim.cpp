// Taking, renewing and giving back a channel.
#include "engine/ChannelClaim.h"

#include "qm/ChannelTableWriter.h"

#include <unistd.h>

namespace automix
{
namespace
{
std::uint32_t tokenOf(std::uint64_t word)
{
    return static_cast<std::uint32_t>(word >> 32);
}

bool compareAndSwap(std::uint64_t& word, std::uint64_t& expected, std::uint64_t desired)
{
    return __atomic_compare_exchange_n(&word, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}
} // namespace

ChannelClaim::ChannelClaim(qm::ChannelTable* table, Exchange* exchange, std::uint32_t token)
    : table(table), exchange(exchange), ownToken(token)
{
}

ChannelClaim::~ChannelClaim()
{
    release();
}

std::uint32_t ChannelClaim::newToken()
{
    static std::atomic<std::uint32_t> count{0};
    // Process ids stay below 2^22 on Linux; ten bits of count tell the instances of one process
    // apart. Never 0, which marks a free channel.
    const auto pid = static_cast<std::uint32_t>(::getpid());
    return (pid << 10) | (count.fetch_add(1, std::memory_order_relaxed) & 1023u);
}

bool ChannelClaim::isFree(const qm::ChannelTable& table, std::uint64_t claimWord, int channel, std::uint32_t now)
{
    const bool unclaimed = claimWord == 0 || ageMs(static_cast<std::uint32_t>(claimWord), now) >= kStaleMs;
    const std::int32_t group = qm::loadWord(table.group[channel]);
    const bool tableIdle = group < 1 || group > 4 || ageMs(qm::loadWord(table.heartbeat[channel]), now) >= kStaleMs;
    return unclaimed && tableIdle;
}

int ChannelClaim::acquire(std::uint32_t now)
{
    if (!usable())
        return -1;
    const std::lock_guard<std::mutex> lock(acquiring);
    if (channel() >= 0 && renew(now))
        return channel();
    for (int c = 0; c < Exchange::kChannels; ++c)
    {
        std::uint64_t seen = loadClaim(exchange->claim[c]);
        if (!isFree(*table, seen, c, now))
            continue;
        // Only the instance whose swap still finds the word it judged free gets the channel.
        if (compareAndSwap(exchange->claim[c], seen, claimWord(now)))
        {
            held.store(c, std::memory_order_relaxed);
            return c;
        }
    }
    return -1;
}

bool ChannelClaim::renew(std::uint32_t now)
{
    const int c = channel();
    if (c < 0 || exchange == nullptr)
        return false;
    std::uint64_t seen = loadClaim(exchange->claim[c]);
    // Two attempts: the message thread and the audio thread may renew at the same moment.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (tokenOf(seen) != ownToken)
        {
            held.store(-1, std::memory_order_relaxed);
            return false;
        }
        if (compareAndSwap(exchange->claim[c], seen, claimWord(now)))
            return true;
    }
    return tokenOf(loadClaim(exchange->claim[c])) == ownToken;
}

void ChannelClaim::release()
{
    const int c = held.exchange(-1, std::memory_order_relaxed);
    if (c < 0 || exchange == nullptr)
        return;
    std::uint64_t seen = loadClaim(exchange->claim[c]);
    if (tokenOf(seen) != ownToken)
        return; // taken over: the channel is another instance's now
    qm::ChannelTableWriter(table).clear(c);
    storePower(exchange->power[c], 0.0f);
    compareAndSwap(exchange->claim[c], seen, 0);
}
} // namespace automix
