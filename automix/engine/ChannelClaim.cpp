// Taking, renewing and giving back a channel.
#include "automix/engine/ChannelClaim.h"

#include "qm/ChannelTableWriter.h"

#include <chrono>
#include <sys/random.h>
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
    std::uint32_t token = 0;
    if (::getentropy(&token, sizeof(token)) != 0 || token == 0)
    {
        // No random source: the process, the time and a count, mixed (splitmix64), still differ
        // between instances. Never 0, which marks a free channel.
        static std::atomic<std::uint64_t> count{0};
        std::uint64_t mixed = (static_cast<std::uint64_t>(::getpid()) << 32)
                              ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())
                              ^ (count.fetch_add(1) * 0x9e3779b97f4a7c15u);
        mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9u;
        mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebu;
        token = static_cast<std::uint32_t>(mixed ^ (mixed >> 31));
    }
    return token != 0 ? token : 1u;
}

bool ChannelClaim::isRecent(std::uint32_t stamp, std::uint32_t now)
{
    const std::int32_t age = ageMs(stamp, now);
    return age < kStaleMs && age >= -kAheadMs;
}

bool ChannelClaim::isFree(const qm::ChannelTable& table, std::uint64_t claimWord, int channel, std::uint32_t now)
{
    const bool unclaimed = claimWord == 0 || !isRecent(static_cast<std::uint32_t>(claimWord), now);
    const std::int32_t group = qm::loadWord(table.group[channel]);
    const bool tableIdle = group < 1 || group > 4 || !isRecent(qm::loadWord(table.heartbeat[channel]), now);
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
        const std::int32_t age = ageMs(static_cast<std::uint32_t>(seen), now);
        if (age >= 0 && age < kRenewMs)
            return true; // renewed a moment ago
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
