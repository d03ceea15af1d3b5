// How an automixer instance takes one of the table's 64 channels and keeps it: a compare-and-swap
// on the channel's claim word in the exchange file, so that two instances starting at once, in
// one process or in several, never hold the same channel.
#pragma once

#include "automix/engine/Exchange.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace automix
{
class ChannelClaim
{
public:
    /** A claim not renewed for this long, and a table channel not beating for this long, is free:
        long enough that a host which stalls for a moment keeps its channels. */
    static constexpr std::int32_t kStaleMs = 3000;
    /** A stamp up to this far after our clock read is another process's a moment later; one
        further ahead is left from before the counter restarted (a reboot with a TMPDIR that
        persists) and is as stale as an old one. */
    static constexpr std::int32_t kAheadMs = 2000;
    /** The audio thread renews its claim at most this often; a renewal only stores when due. */
    static constexpr std::int32_t kRenewMs = 100;

    ChannelClaim(qm::ChannelTable* table, Exchange* exchange, std::uint32_t token = newToken());
    ~ChannelClaim();
    ChannelClaim(const ChannelClaim&) = delete;
    ChannelClaim& operator=(const ChannelClaim&) = delete;

    /** Takes the lowest free channel unless one is held (then renews it). The channel, or -1 when
        none is free or there is no table or exchange file. Any thread but the audio thread: two
        calls at once take one channel between them. */
    int acquire(std::uint32_t now);

    /** Renews the held channel's claim; lock-free, for the audio thread too. The claim word is
        checked on every call and stored at most every kRenewMs. False, and nothing held any more,
        when the word no longer carries this instance's token: another instance has taken the
        channel over after a long stall. */
    bool renew(std::uint32_t now);

    /** Gives the channel back: the claim is cleared and the channel leaves every group. */
    void release();

    int channel() const { return held.load(std::memory_order_relaxed); }
    bool usable() const { return table != nullptr && exchange != nullptr; }
    std::uint32_t token() const { return ownToken; }

    /** True when nobody holds the channel: its claim is empty or stale, and the table shows no
        group for it or a heartbeat that is stale (a writer that is not one of us). */
    static bool isFree(const qm::ChannelTable& table, std::uint64_t claimWord, int channel, std::uint32_t now);

    /** True when a stamp of the shared millisecond counter is younger than kStaleMs and at most
        kAheadMs after now. */
    static bool isRecent(std::uint32_t stamp, std::uint32_t now);

    /** A random, non-zero token: instances of any process, in any PID namespace, tell their claims
        apart by it. Reads the system's random source: not for the audio thread. */
    static std::uint32_t newToken();

private:
    std::uint64_t claimWord(std::uint32_t now) const { return (std::uint64_t{ownToken} << 32) | now; }

    qm::ChannelTable* table;
    Exchange* exchange;
    std::uint32_t ownToken;
    std::atomic<int> held{-1};
    std::mutex acquiring; // never taken on the audio thread
};
} // namespace automix
