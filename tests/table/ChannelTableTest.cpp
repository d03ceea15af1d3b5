// Mapping the automixer's table. Each test case runs in its own process with its own TMPDIR, so
// every case sees the first call of qm::voiceTable() in its process.
#include "qm/ChannelTableWriter.h"
#include "qm/VoiceTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string tmpDir()
{
    return std::getenv("TMPDIR");
}

std::string tablePath()
{
    return tmpDir() + "/Quillmoor/voices_v1.bin";
}

void writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    ::mkdir((tmpDir() + "/Quillmoor").c_str(), 0755);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
} // namespace

TEST(ChannelTable, CreatesAZeroTableInTheQuillmoorFolder)
{
    qm::ChannelTable* table = qm::voiceTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(qm::voiceTable(), table);
    EXPECT_EQ(std::string(qm::voiceTableFileName()), tablePath());
    const auto bytes = readFile(tablePath());
    ASSERT_EQ(bytes.size(), 3840u);
    for (auto b : bytes)
        ASSERT_EQ(b, 0);
}

TEST(ChannelTable, WithoutTmpdirUsesSlashTmp)
{
    ::unsetenv("TMPDIR");
    ASSERT_NE(qm::voiceTable(), nullptr);
    EXPECT_STREQ(qm::voiceTableFileName(), "/tmp/Quillmoor/voices_v1.bin");
    struct stat info{};
    ASSERT_EQ(::stat("/tmp/Quillmoor/voices_v1.bin", &info), 0);
    EXPECT_EQ(info.st_size, 3840);
}

TEST(ChannelTable, AnExistingTableIsMappedUnchangedAndSharedWithTheFile)
{
    std::vector<unsigned char> bytes(3840, 0);
    bytes[0] = 2;             // channel 0 in group B
    bytes[256 + 4] = 0xff;    // channel 1 level low byte
    bytes[768 + 48 * 3] = 'Q'; // channel 3 named "Q"
    writeFile(tablePath(), bytes);

    qm::ChannelTable* table = qm::voiceTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->group[0], 2);
    EXPECT_EQ(table->level[1], 0xffu);
    EXPECT_STREQ(table->name[3], "Q");

    // A writer's updates land at the documented offsets of the file itself.
    qm::ChannelTableWriter writer(table);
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
    ASSERT_NE(qm::voiceTable(), nullptr);
    const auto bytes = readFile(tablePath());
    ASSERT_EQ(bytes.size(), 3840u);
    for (auto b : bytes)
        ASSERT_EQ(b, 0);
}

TEST(ChannelTable, ASymbolicLinkAtTheFileIsNotFollowed)
{
    const std::string victim = tmpDir() + "/victim.bin";
    writeFile(victim, std::vector<unsigned char>(3840, 7));
    ASSERT_EQ(::symlink(victim.c_str(), tablePath().c_str()), 0);
    EXPECT_EQ(qm::voiceTable(), nullptr);
    const auto bytes = readFile(victim);
    ASSERT_EQ(bytes.size(), 3840u);
    EXPECT_EQ(bytes[0], 7);
}

TEST(ChannelTable, ASymbolicLinkAtTheFolderIsNotFollowed)
{
    const std::string elsewhere = tmpDir() + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (tmpDir() + "/Quillmoor").c_str()), 0);
    EXPECT_EQ(qm::voiceTable(), nullptr);
    struct stat info{};
    EXPECT_NE(::stat((elsewhere + "/voices_v1.bin").c_str(), &info), 0);
}

TEST(ChannelTable, AFileOwnedByAnotherUserIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    writeFile(tablePath(), std::vector<unsigned char>(3840, 1));
    ASSERT_EQ(::chown(tablePath().c_str(), 65534, 65534), 0);
    EXPECT_EQ(qm::voiceTable(), nullptr);
    EXPECT_EQ(readFile(tablePath())[0], 1);
}

TEST(ChannelTable, AnUnusableTemporaryFolderMeansNoTable)
{
    const std::string notADirectory = tmpDir() + "/plain-file";
    writeFile(notADirectory, {1, 2, 3});
    ::setenv("TMPDIR", notADirectory.c_str(), 1);
    EXPECT_EQ(qm::voiceTable(), nullptr);
}

TEST(ChannelTable, AReadOnlyTableFolderMeansNoTable)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions";
    const std::string locked = tmpDir() + "/locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
    ::setenv("TMPDIR", locked.c_str(), 1);
    EXPECT_EQ(qm::voiceTable(), nullptr);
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
            qm::ChannelTable* table = qm::voiceTable();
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
