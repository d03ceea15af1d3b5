// Mapping the automixer's channel table. Each test case runs in its own process with its own TMPDIR, so
// every case sees the first call of qm::channelTable() in its process.
#include "qm/ChannelTableWriter.h"
#include "qm/ChannelTable.h"

#include "support/FaultSignals.h"
#include "support/Namespaces.h"
#include "support/SharedFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace testsupport;

TEST(ChannelTable, CreatesAZeroTableInTheQuillmoorFolder)
{
    const qm::ChannelTable* table = qm::channelTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(qm::channelTable(), table);
    EXPECT_EQ(std::string(qm::channelTableFileName()), tablePath());
    const auto bytes = readFile(tablePath());
    ASSERT_EQ(bytes.size(), 3840u);
    for (auto b : bytes)
        ASSERT_EQ(b, 0);
    EXPECT_EQ(modeOf(tmpDir() + "/Quillmoor"), 0700u); // only this user's processes share it
    EXPECT_EQ(modeOf(tablePath()), 0644u);
}

TEST(ChannelTable, MissingParentsOfTheFolderAreMade)
{
    const std::string nested = tmpDir() + "/not/yet";
    ::setenv("TMPDIR", nested.c_str(), 1);
    ASSERT_NE(qm::channelTable(), nullptr);
    EXPECT_EQ(std::string(qm::channelTableFileName()), nested + "/Quillmoor/voices_v1.bin");
    EXPECT_EQ(readFile(nested + "/Quillmoor/voices_v1.bin").size(), 3840u);
}

TEST(ChannelTable, TheEqualiserMapsTheTableReadOnly)
{
    const qm::ChannelTable* reader = qm::channelTable();
    ASSERT_NE(reader, nullptr);
    // What the automixer side stores shows at once in the equaliser's mapping of the same file.
    qm::ChannelTableWriter writer;
    ASSERT_TRUE(writer.valid());
    EXPECT_NE(static_cast<const void*>(writer.get()), static_cast<const void*>(reader));
    writer.setChannel(4, 2, 0.5f, "Ines", 1234u);
    EXPECT_EQ(qm::loadWord(reader->group[4]), 2);
    EXPECT_STREQ(reader->name[4], "Ines");
    // A store through the equaliser's pointer faults: the mapping itself cannot be written.
    EXPECT_EXIT(
        {
            testsupport::letFaultsKill();
            qm::storeWord(const_cast<qm::ChannelTable*>(reader)->group[0], 3);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(readFile(tablePath())[0], 0);
}

TEST(ChannelTable, WithoutTmpdirUsesSlashTmp)
{
    // Run where /tmp is a private, empty tmpfs, so the machine's /tmp is never touched.
    constexpr int kNoNamespaces = 77;
    const int status = inChild([] {
        if (!privateSlashTmp())
            return kNoNamespaces;
        ::unsetenv("TMPDIR");
        struct stat info{};
        const bool mapped = qm::channelTable() != nullptr
                            && std::string(qm::channelTableFileName()) == "/tmp/Quillmoor/voices_v1.bin"
                            && ::stat("/tmp/Quillmoor/voices_v1.bin", &info) == 0 && info.st_size == 3840;
        return mapped ? 0 : 1;
    });
    if (status != kNoNamespaces)
    {
        EXPECT_EQ(status, 0);
        return;
    }
    // Without namespaces, only the path is checked: reading the file creates nothing.
    ::unsetenv("TMPDIR");
    qm::ChannelTable copy;
    EXPECT_EQ(qm::readChannelTableFile(copy).file, "/tmp/Quillmoor/voices_v1.bin");
}

TEST(ChannelTable, AnExistingTableIsMappedUnchangedAndSharedWithTheFile)
{
    std::vector<unsigned char> bytes(3840, 0);
    bytes[0] = 2;             // channel 0 in group B
    bytes[256 + 4] = 0xff;    // channel 1 level low byte
    bytes[768 + 48 * 3] = 'Q'; // channel 3 named "Q"
    writeFile(tablePath(), bytes);

    // The folder was made 0755 above: an existing folder of ours that only we can write is fine.
    const qm::ChannelTable* table = qm::channelTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->group[0], 2);
    EXPECT_EQ(table->level[1], 0xffu);
    EXPECT_STREQ(table->name[3], "Q");

    // A writer's updates land at the documented offsets of the file itself.
    qm::ChannelTableWriter writer;
    writer.setChannel(5, 3, 1.0f, "Eve", 0x01020304u, true);
    const auto after = readFile(tablePath());
    EXPECT_EQ(after[5 * 4], 3);
    EXPECT_EQ(after[256 + 5 * 4], 0xff);
    EXPECT_EQ(after[256 + 5 * 4 + 1], 0xff);
    EXPECT_EQ(after[256 + 5 * 4 + 3], 0x80);
    EXPECT_EQ(after[512 + 5 * 4], 0x04);
    EXPECT_EQ(after[768 + 5 * 48], 'E');
    EXPECT_EQ(after[0], 2);
}

TEST(ChannelTable, AFileOfTheWrongSizeIsReplacedByZeros)
{
    writeFile(tablePath(), std::vector<unsigned char>(100, 0xab));
    ASSERT_NE(qm::channelTable(), nullptr);
    const auto bytes = readFile(tablePath());
    ASSERT_EQ(bytes.size(), 3840u);
    for (auto b : bytes)
        ASSERT_EQ(b, 0);
    EXPECT_EQ(modeOf(tablePath()), 0644u);
    // The replacement was written beside it and renamed into place, leaving nothing behind.
    std::vector<std::string> names;
    if (auto* folder = ::opendir((tmpDir() + "/Quillmoor").c_str()))
    {
        while (const auto* entry = ::readdir(folder))
            if (const std::string name = entry->d_name; name != "." && name != "..")
                names.push_back(name);
        ::closedir(folder);
    }
    EXPECT_EQ(names, std::vector<std::string>{"voices_v1.bin"});
}

TEST(ChannelTable, ASymbolicLinkAtTheFileIsNotFollowed)
{
    const std::string victim = tmpDir() + "/victim.bin";
    writeFile(victim, std::vector<unsigned char>(3840, 7));
    ::mkdir((tmpDir() + "/Quillmoor").c_str(), 0700);
    ASSERT_EQ(::symlink(victim.c_str(), tablePath().c_str()), 0);
    EXPECT_EQ(qm::channelTable(), nullptr);
    const auto bytes = readFile(victim);
    ASSERT_EQ(bytes.size(), 3840u);
    EXPECT_EQ(bytes[0], 7);
}

TEST(ChannelTable, ASymbolicLinkAtTheFolderIsNotFollowed)
{
    const std::string elsewhere = tmpDir() + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (tmpDir() + "/Quillmoor").c_str()), 0);
    EXPECT_EQ(qm::channelTable(), nullptr);
    struct stat info{};
    EXPECT_NE(::stat((elsewhere + "/voices_v1.bin").c_str(), &info), 0);
}

// Every refusal leaves the file as it was and means no table, for reading and for writing alike;
// velmar-table's check names the failed check and whose file or folder it is.
struct Refusal
{
    const char* what;
    std::function<void()> arrange; // makes the folder and the table file unsafe in one way
    const char* reason;
    bool needsRoot = false;
};

void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.what;
}

void tableFileWithMode(mode_t mode)
{
    writeFile(tablePath(), std::vector<unsigned char>(3840, 1));
    ASSERT_EQ(::chmod(tablePath().c_str(), mode), 0);
}

void tableFolderWithMode(mode_t mode)
{
    writeFile(tablePath(), std::vector<unsigned char>(3840, 1));
    ASSERT_EQ(::chmod((tmpDir() + "/Quillmoor").c_str(), mode), 0);
}

class RefusedTable : public ::testing::TestWithParam<Refusal>
{
};

TEST_P(RefusedTable, MeansNoTableAndLeavesTheFileAlone)
{
    const auto& refusal = GetParam();
    if (refusal.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    refusal.arrange();
    const auto before = readFile(tablePath());

    qm::ChannelTable copy;
    const auto check = qm::readChannelTableFile(copy);
    EXPECT_EQ(check.result, qm::ChannelTableCheck::Result::refused);
    EXPECT_NE(check.reason.find(refusal.reason), std::string::npos) << check.reason;
    EXPECT_NE(check.reason.find("owner uid "), std::string::npos) << check.reason;

    EXPECT_EQ(qm::channelTable(), nullptr);
    EXPECT_EQ(qm::writableChannelTable(), nullptr);
    EXPECT_EQ(readFile(tablePath()), before);
}

INSTANTIATE_TEST_SUITE_P(
    ChannelTable, RefusedTable,
    ::testing::Values(
        Refusal{"group_writable_file", [] { tableFileWithMode(0664); }, "voices_v1.bin can be written by group or others"},
        Refusal{"world_writable_file", [] { tableFileWithMode(0646); }, "voices_v1.bin can be written by group or others"},
        Refusal{"hard_linked_file",
                [] {
                    writeFile(tablePath(), std::vector<unsigned char>(3840, 1));
                    ASSERT_EQ(::link(tablePath().c_str(), (tmpDir() + "/other-name").c_str()), 0);
                },
                "voices_v1.bin has 2 hard links"},
        // An empty file would otherwise grow to a table, and with it the other name's file.
        Refusal{"empty_hard_linked_file",
                [] {
                    writeFile(tablePath(), {});
                    ASSERT_EQ(::link(tablePath().c_str(), (tmpDir() + "/precious").c_str()), 0);
                },
                "voices_v1.bin has 2 hard links"},
        Refusal{"group_writable_folder", [] { tableFolderWithMode(0775); }, "Quillmoor can be written by group or others"},
        Refusal{"world_writable_folder", [] { tableFolderWithMode(01777); }, "Quillmoor can be written by group or others"},
        Refusal{"folder_of_another_user",
                [] {
                    writeFile(tablePath(), std::vector<unsigned char>(3840, 1));
                    ASSERT_EQ(::chown((tmpDir() + "/Quillmoor").c_str(), kNobody, kNobody), 0);
                },
                "Quillmoor belongs to another user", true},
        Refusal{"file_of_another_user",
                [] {
                    writeFile(tablePath(), std::vector<unsigned char>(3840, 1));
                    ASSERT_EQ(::chown(tablePath().c_str(), kNobody, kNobody), 0);
                },
                "voices_v1.bin belongs to another user", true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ChannelTable, AnUnusableTemporaryFolderMeansNoTable)
{
    const std::string notADirectory = tmpDir() + "/plain-file";
    writeFile(notADirectory, {1, 2, 3});
    ::setenv("TMPDIR", notADirectory.c_str(), 1);
    EXPECT_EQ(qm::channelTable(), nullptr);
}

TEST(ChannelTable, AReadOnlyTableFolderMeansNoTable)
{
    // Root passes every permission check, so root looks through the eyes of an ordinary user, in
    // a child process: the folder is that user's own, and read-only.
    const bool root = ::geteuid() == 0;
    const std::string locked = tmpDir() + "/locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    if (root)
    {
        ASSERT_EQ(::chown(locked.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(tmpDir().c_str(), 0711), 0); // the child must reach it
    }
    const int status = asOrdinaryUser([&] {
        ::setenv("TMPDIR", locked.c_str(), 1);
        return qm::channelTable() == nullptr && qm::writableChannelTable() == nullptr ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    struct stat info{};
    EXPECT_NE(::stat((locked + "/Quillmoor").c_str(), &info), 0);
}

TEST(ChannelTable, ProcessesStartingTogetherShareOneFile)
{
    // Several processes map a table that does not exist yet, at the same moment; each writes its
    // own channel. Every write must land in the one file they all share.
    constexpr int kProcesses = 6;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p)
    {
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            char start;
            [[maybe_unused]] auto got = ::read(go[0], &start, 1);
            qm::ChannelTable* table = qm::writableChannelTable();
            if (table != nullptr)
                qm::storeWord(table->group[p], p + 1);
            ::_exit(table != nullptr ? 0 : 1);
        }
        children.push_back(pid);
    }
    const char starts[kProcesses] = {};
    ASSERT_EQ(::write(go[1], starts, kProcesses), kProcesses);
    for (pid_t pid : children)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto bytes = readFile(tablePath());
    ASSERT_EQ(bytes.size(), 3840u);
    for (int p = 0; p < kProcesses; ++p)
        EXPECT_EQ(bytes[static_cast<size_t>(p) * 4], p + 1) << "process " << p;
}

TEST(ChannelTable, GroupMembersAreExactlyTheChannelsOfTheGroup)
{
    // Members at both ends and in every four-word lane, beside words that differ from the group
    // in one bit, in sign, or only in their high bits.
    qm::ChannelTable table{};
    const std::int32_t odd[] = {2, 0, -1, 1 | (1 << 16), static_cast<std::int32_t>(0x80000001u), 3};
    for (int c = 0; c < qm::ChannelTable::kChannels; ++c)
        table.group[c] = (c % 7 == 0 || c == 63 || c == 33) ? 1 : odd[c % 6];
    for (const std::int32_t group : {1, 2, 0, -1, 4})
    {
        std::uint64_t expected = 0;
        for (int c = 0; c < qm::ChannelTable::kChannels; ++c)
            if (table.group[c] == group)
                expected |= std::uint64_t{1} << c;
        EXPECT_EQ(qm::groupMembers(table, group), expected) << "group " << group;
    }
    EXPECT_TRUE(qm::groupMembers(table, 1) & (std::uint64_t{1} << 63));
    EXPECT_TRUE(qm::groupMembers(table, 1) & 1u);
}

TEST(ChannelTable, LiveChannelsAreThoseWhoseHeartbeatIsAliveAcrossTheCounterWrap)
{
    // Ages on both sides of the window's edge, beats from the future, and a counter that wrapped
    // between the beat and now; each channel must read as heartbeatAlive reads it.
    const std::uint32_t agesAndOffsets[] = {0, 1, 399, 400, 401, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0xfffffe00u};
    for (const std::uint32_t now : {5000u, 100u, 0u, 0xffffff00u, 0x80000010u})
    {
        qm::ChannelTable table{};
        std::uint64_t expected = 0;
        for (int c = 0; c < qm::ChannelTable::kChannels; ++c)
        {
            table.heartbeat[c] = now - agesAndOffsets[static_cast<size_t>(c) % std::size(agesAndOffsets)] - (c / 9) % 2;
            if (qm::heartbeatAlive(table.heartbeat[c], now))
                expected |= std::uint64_t{1} << c;
        }
        EXPECT_EQ(qm::liveChannels(table, now), expected) << "now " << now;
        EXPECT_NE(expected, 0u);
        EXPECT_NE(expected, ~std::uint64_t{0});
    }
}
