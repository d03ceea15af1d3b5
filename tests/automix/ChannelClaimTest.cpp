// Taking channels of the shared table: distinct channels for instances that start at once, in
// threads or in processes, a full table, stale holders, foreign writers and giving back.
#include "automix/engine/ChannelClaim.h"
#include "qm/ChannelTableWriter.h"

#include "support/SharedFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using automix::ChannelClaim;
using automix::Exchange;

/** A private table and exchange in memory, for the cases that need no file. */
struct Shared
{
    qm::ChannelTable table{};
    Exchange exchange{};

    std::unique_ptr<ChannelClaim> claimer() { return std::make_unique<ChannelClaim>(&table, &exchange); }
};

constexpr std::uint32_t kNow = 100000;

TEST(ChannelClaim, InstancesTakeTheLowestFreeChannelsAndAFullTableLeavesNone)
{
    Shared shared;
    std::vector<std::unique_ptr<ChannelClaim>> claims;
    for (int i = 0; i < Exchange::kChannels; ++i)
    {
        claims.push_back(shared.claimer());
        EXPECT_EQ(claims.back()->acquire(kNow), i);
    }
    auto late = shared.claimer();
    EXPECT_EQ(late->acquire(kNow), -1);
    EXPECT_EQ(late->channel(), -1);

    // A removed instance gives its channel back at once, and the table channel leaves its group.
    qm::ChannelTableWriter(&shared.table).setChannel(5, 2, 0.5f, "Ana", kNow);
    claims[5].reset();
    EXPECT_EQ(shared.table.group[5], 0);
    EXPECT_EQ(shared.table.name[5][0], 0);
    EXPECT_EQ(late->acquire(kNow + 1), 5);
    // Acquiring again only renews.
    EXPECT_EQ(late->acquire(kNow + 2), 5);
}

TEST(ChannelClaim, StaleHoldersAndForeignWritersAreTellApart)
{
    struct Case
    {
        const char* what;
        std::uint64_t claimWord;
        int tableGroup;
        std::uint32_t tableBeat;
        bool free;
    };
    const std::uint64_t someoneElse = std::uint64_t{777} << 32;
    const std::int32_t stale = ChannelClaim::kStaleMs;
    const std::uint32_t ahead = ChannelClaim::kAheadMs;
    const std::uint32_t beforeAReboot = kNow + 20u * 24 * 3600 * 1000; // a stamp from 20 days of uptime
    for (const auto& c : {
             Case{"never used", 0, 0, 0, true},
             Case{"held and renewed just now", someoneElse | kNow, 0, 0, false},
             Case{"held, renewed a moment after our clock read", someoneElse | (kNow + 5), 0, 0, false},
             Case{"holder silent for the stale time", someoneElse | (kNow - stale), 0, 0, true},
             Case{"holder silent just under it", someoneElse | (kNow - stale + 1), 0, 0, false},
             Case{"another automixer beating in group B", 0, 2, kNow - 10, false},
             Case{"another automixer, stopped long ago", 0, 2, kNow - stale, true},
             Case{"a channel of no group beating", 0, 9, kNow, true},
             // The counter restarts at a reboot; a TMPDIR that persists keeps the old stamps.
             Case{"held, stamped as far ahead as another process may", someoneElse | (kNow + ahead), 0, 0, false},
             Case{"held, stamped further ahead", someoneElse | (kNow + ahead + 1), 0, 0, true},
             Case{"held before a reboot", someoneElse | beforeAReboot, 0, 0, true},
             Case{"another automixer, beating before a reboot", 0, 2, beforeAReboot, true},
         })
    {
        Shared shared;
        shared.table.group[0] = c.tableGroup;
        shared.table.heartbeat[0] = c.tableBeat;
        EXPECT_EQ(ChannelClaim::isFree(shared.table, c.claimWord, 0, kNow), c.free) << c.what;
        shared.exchange.claim[0] = c.claimWord;
        EXPECT_EQ(shared.claimer()->acquire(kNow), c.free ? 0 : 1) << c.what;
    }
}

TEST(ChannelClaim, AHolderThatStalledLosesItsChannelToATakeOverAndKnowsIt)
{
    Shared shared;
    auto first = shared.claimer();
    ASSERT_EQ(first->acquire(kNow), 0);
    auto second = shared.claimer();
    ASSERT_EQ(second->acquire(kNow + ChannelClaim::kStaleMs), 0);
    EXPECT_FALSE(first->renew(kNow + ChannelClaim::kStaleMs + 1));
    EXPECT_EQ(first->channel(), -1);
    // Its release must not clear the channel that is now the other's.
    qm::ChannelTableWriter(&shared.table).setChannel(0, 1, 1.0f, "Ben", kNow);
    first->release();
    EXPECT_EQ(shared.table.group[0], 1);
    EXPECT_TRUE(second->renew(kNow + ChannelClaim::kStaleMs + 2));
}

TEST(ChannelClaim, ARenewalChecksTheTokenEveryTimeAndStoresAtMostEveryRenewPeriod)
{
    Shared shared;
    auto claim = shared.claimer();
    ASSERT_EQ(claim->acquire(kNow), 0);
    const auto stamp = [&] { return static_cast<std::uint32_t>(shared.exchange.claim[0]); };
    EXPECT_TRUE(claim->renew(kNow + ChannelClaim::kRenewMs - 1));
    EXPECT_EQ(stamp(), kNow); // nothing stored: the page stays clean
    EXPECT_TRUE(claim->renew(kNow + ChannelClaim::kRenewMs));
    EXPECT_EQ(stamp(), kNow + ChannelClaim::kRenewMs);
    // Another token in the word, even within the period, ends the hold at once.
    shared.exchange.claim[0] = (std::uint64_t{claim->token() ^ 1u} << 32) | stamp();
    EXPECT_FALSE(claim->renew(kNow + ChannelClaim::kRenewMs + 1));
    EXPECT_EQ(claim->channel(), -1);
}

TEST(ChannelClaim, TokensAreRandomSoNoCountWrapsAndNoPidNamespaceRepeatsThem)
{
    std::vector<std::uint32_t> tokens;
    for (int i = 0; i < 1025; ++i)
        tokens.push_back(ChannelClaim::newToken());
    EXPECT_NE(tokens[0], tokens[1024]); // the 1025th instance of one process
    EXPECT_EQ(std::count(tokens.begin(), tokens.end(), 0u), 0);

    if (::geteuid() != 0)
        return; // a PID namespace needs root
    // The first process of a PID namespace of its own has process id 1, in every such namespace.
    const auto tokenOfAFirstProcess = [] {
        int fds[2];
        std::uint32_t token = 0;
        if (::pipe(fds) != 0)
            return token;
        const pid_t child = ::fork();
        if (child == 0)
        {
            if (::unshare(CLONE_NEWPID) != 0)
                ::_exit(1);
            const pid_t first = ::fork(); // process id 1 in the new namespace
            if (first == 0)
            {
                const std::uint32_t own = ChannelClaim::newToken();
                [[maybe_unused]] const auto put = ::write(fds[1], &own, sizeof(own));
                ::_exit(0);
            }
            ::waitpid(first, nullptr, 0);
            ::_exit(0);
        }
        ::close(fds[1]);
        [[maybe_unused]] const auto got = ::read(fds[0], &token, sizeof(token));
        ::close(fds[0]);
        ::waitpid(child, nullptr, 0);
        return token;
    };
    const std::uint32_t first = tokenOfAFirstProcess();
    const std::uint32_t second = tokenOfAFirstProcess();
    ASSERT_NE(first, 0u);
    EXPECT_NE(first, second);
}

TEST(ChannelClaim, ThreadsStartingAtOnceNeverShareAChannel)
{
    Shared shared;
    constexpr int kThreads = 16;
    std::vector<std::unique_ptr<ChannelClaim>> claims;
    for (int i = 0; i < kThreads; ++i)
        claims.push_back(shared.claimer());
    std::vector<int> channels(kThreads, -1);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            channels[static_cast<size_t>(i)] = claims[static_cast<size_t>(i)]->acquire(kNow);
        });
    go = true;
    for (auto& thread : threads)
        thread.join();
    const std::set<int> distinct(channels.begin(), channels.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
    EXPECT_EQ(distinct.count(-1), 0u);
}

TEST(ChannelClaim, ProcessesStartingAtOnceThroughTheFilesNeverShareAChannel)
{
    ASSERT_NE(qm::writableChannelTable(), nullptr);
    ASSERT_NE(automix::sharedExchange(), nullptr);
    constexpr int kProcesses = 12;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i)
    {
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            // The fork carries the parent's mappings over: the children share the files' memory,
            // as separate hosts that mapped them do.
            ChannelClaim claim(qm::writableChannelTable(), automix::sharedExchange());
            const auto taken = static_cast<signed char>(claim.acquire(kNow));
            (void) ::write(pipeFds[1], &taken, 1);
            ::_exit(0); // without giving the channel back: a host that ends abruptly
        }
        children.push_back(pid);
    }
    ::close(pipeFds[1]);
    std::vector<int> channels;
    signed char taken;
    while (::read(pipeFds[0], &taken, 1) == 1)
        channels.push_back(taken);
    ::close(pipeFds[0]);
    for (const pid_t pid : children)
        ::waitpid(pid, nullptr, 0);

    ASSERT_EQ(channels.size(), static_cast<size_t>(kProcesses));
    const std::set<int> distinct(channels.begin(), channels.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kProcesses));
    EXPECT_EQ(*distinct.begin(), 0);
    EXPECT_EQ(*distinct.rbegin(), kProcesses - 1);

    // The dead holders' channels are free again once their claims are stale.
    ChannelClaim later(qm::writableChannelTable(), automix::sharedExchange());
    EXPECT_EQ(later.acquire(kNow + 1), kProcesses);
    later.release();
    EXPECT_EQ(later.acquire(kNow + ChannelClaim::kStaleMs), 0);
}
} // namespace
