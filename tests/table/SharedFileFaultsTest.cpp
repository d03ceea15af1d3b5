// The shared files under the faults an outside review found: a full file system, processes that
// replace a file of the wrong size at once, files deleted under running plug-ins, a narrow umask,
// a huge TMPDIR and another user's folder in /tmp. The rigs that need a file system of their own
// mount it in a private mount namespace, as root; elsewhere they say so and skip.
#include "qm/Utf8.h"
#include "automix/AutomixProcessor.h"
#include "Processor.h"
#include "automix/engine/ChannelClaim.h"
#include "qm/ChannelTableWriter.h"

#include "support/EngineAccess.h"
#include "support/Findings.h"
#include "support/Namespaces.h"
#include "support/SharedFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace testsupport;

// Each skip text has its own moment: the root check runs in the test process before anything is
// forked, while a refused namespace shows up only afterwards, as kNoNamespace returned from
// inPrivateMounts.
constexpr const char* kNeedsRoot = "needs root: it mounts a file system of its own in a private mount namespace";
constexpr const char* kNeedsNamespace = "this system allows no private mount namespace (unshare)";
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// All the racing processes pass this same time to acquire, so no claim among them can look older
// than another.
constexpr std::uint32_t kNow = 100000;

// The place is worked out anew at each call from the environment of the calling process. Call it
// after TMPDIR and XDG_RUNTIME_DIR are set, or it names a file in the earlier folders.
std::string exchangePath()
{
    const auto place = automix::exchangePlace();
    return place.folder + "/" + place.name;
}

// lstat does not follow links, so a dangling symbolic link counts as present. Any failure of the
// call, not just a missing name, counts as absent.
bool exists(const std::string& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

/** One block of silence through Velmar and one through QM Automix, as their audio threads run. */
void playABlock(velmar::VelmarProcessor& velmar, automix::AutomixProcessor& mic)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> stereo(2, kBlock);
    stereo.clear();
    velmar.processBlock(stereo, midi);
    juce::AudioBuffer<float> mono(1, kBlock);
    mono.clear();
    mic.processBlock(mono, midi);
}

/** Points TMPDIR at the folder and the runtime folder at its "run", made here. */
void useFolder(const std::string& folder)
{
    ::mkdir(folder.c_str(), 0700);
    ::mkdir((folder + "/run").c_str(), 0700);
    ::setenv("TMPDIR", folder.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
}
} // namespace

// Runs two rounds in child processes, because a fault on a mapped page would otherwise end the
// whole test program. A gtest expectation that fails in a forked child does not reach the parent,
// so the checks are gathered in Findings and come back as the exit status.
TEST(SharedFileFaults, AFullFileSystemMeansNoFilesAndNoCrash)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kNeedsRoot;
    // A file of the right size that an older writer made sparse faults just the same once touched.
    for (const bool sparseFileLeft : {false, true})
    {
        const std::string full = tmpDir() + (sparseFileLeft ? "/full-sparse" : "/full");
        // The status carries the outcome: 0 for no findings, kNoNamespace for a skip, 3 when the
        // rig itself could not be set up, and -1 when a signal ended the process.
        const int status = inPrivateMounts([&] {
            if (!mountSmallTmpfs(full, 64 * 1024))
                return kNoNamespace;
            // This must follow the mount, so that the folders lie on the small file system, and
            // precede fillUp, since making folders needs space too.
            useFolder(full);
            if (sparseFileLeft)
            {
                ::mkdir((full + "/Quillmoor").c_str(), 0700);
                // ftruncate gives the file its length of 3840 bytes without allocating blocks. It
                // passes a check of its size, yet the first touch of a mapped page needs a block
                // that the full file system cannot supply.
                const int fd = ::open((full + "/Quillmoor/voices_v1.bin").c_str(), O_RDWR | O_CREAT, 0644);
                if (fd < 0 || ::ftruncate(fd, 3840) != 0)
                    return 3;
                ::close(fd);
            }
            // Filling comes last in the set-up: everything above needs room, and everything below
            // must find none.
            fillUp(full);

            // Both plug-ins start and play; a fault would end this process with SIGBUS.
            velmar::VelmarProcessor velmar;
            velmar.prepareToPlay(kRate, kBlock);
            automix::AutomixProcessor mic;
            mic.prepareToPlay(kRate, kBlock);
            playABlock(velmar, mic);

            Findings findings;
            // Null is the wanted answer here: a mapping without blocks behind it would look usable
            // until the first access raised SIGBUS.
            findings.expect(qm::channelTable() == nullptr, "Velmar maps no table");
            findings.expect(qm::writableChannelTable() == nullptr, "the automixer side maps no table");
            // Two parts are checked: the system's own error text, and the explanation that tells
            // the user which file system to look at.
            findings.expectHas(velmar.tableProblem(), "No space left on device");
            findings.expectHas(velmar.tableProblem(), "free space on the file system that holds");
            findings.expect(mic.channel() == -1, "QM Automix holds no channel");
            findings.expectHas(mic.problem(), "no usable channel table");
            findings.expectHas(mic.problem(), "No space left on device");
            // In the sparse round the test put the file there itself, so its presence proves
            // nothing and the check is passed over. In the other round a leftover file would be
            // just such a sparse trap for the next process.
            findings.expect(sparseFileLeft || !exists(full + "/Quillmoor/voices_v1.bin"),
                            "no table file without its blocks is left for others");
            return findings.status();
        });
        // GTEST_SKIP returns from the test, so a refusal in the first round also drops the second,
        // which would need the same namespace.
        if (status == kNoNamespace)
            GTEST_SKIP() << kNeedsNamespace;
        EXPECT_EQ(status, 0) << (sparseFileLeft ? "a sparse table left by an older writer" : "no file yet")
                             << (status == -1 ? ": the process ended by a signal" : "");
    }
}

// Every trial plants two files of the wrong size, releases six processes on them together and then
// reads the files back by name. A process that mapped a file which another one then replaced
// leaves its mark in the lost file. If that happens to process 4, group[4] in the surviving table
// is not 5 and the trial counts as split.
TEST(SharedFileFaults, ProcessesReplacingAFileOfTheWrongSizeAtOnceEndOnOneFileWithDistinctChannels)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kNeedsRoot;
    // The outcome depends on timing, so one clean trial says little; 30 trials of 6 processes make
    // 180 starts.
    constexpr int kTrials = 30;
    constexpr int kProcesses = 6;
    const std::string base = tmpDir() + "/race";
    const int status = inPrivateMounts([&] {
        if (!mountSmallTmpfs(base, 16 * 1024 * 1024))
            return kNoNamespace;
        int splitTrials = 0, sharedChannelTrials = 0;
        for (int trial = 0; trial < kTrials; ++trial)
        {
            // A new folder per trial keeps the files of the last trial from being found. The
            // environment is set before the fork, so the children inherit it.
            useFolder(base + "/trial-" + std::to_string(trial));
            // At 100 bytes neither file can be taken as it stands, so all the processes want to
            // replace both at the same moment.
            writeFile(tablePath(), std::vector<unsigned char>(100, 0xab));
            writeFile(exchangePath(), std::vector<unsigned char>(100, 0xab));
            // One pipe holds the children back until all are forked; the other brings their
            // channels to the parent.
            int go[2], results[2];
            if (::pipe(go) != 0 || ::pipe(results) != 0)
                return 3;
            std::vector<pid_t> children;
            for (int p = 0; p < kProcesses; ++p)
            {
                const pid_t pid = ::fork();
                if (pid == 0)
                {
                    char start;
                    // The read blocks until a byte arrives and takes exactly one, so one byte lets
                    // one child go.
                    [[maybe_unused]] const auto got = ::read(go[0], &start, 1);
                    qm::ChannelTable* table = qm::writableChannelTable();
                    automix::Exchange* exchange = automix::sharedExchange();
                    // Leaving without writing a result makes the set of channels too small, so
                    // this failure is counted in the parent without looking at exit codes.
                    if (table == nullptr || exchange == nullptr)
                        ::_exit(1);
                    // Each process marks the files it ended on, and takes a channel through them.
                    qm::storeWord(table->group[p], p + 1);
                    automix::storePower(exchange->power[p], static_cast<float>(p + 1));
                    // The claim is made through the same mappings that were just marked. Processes
                    // split over different files would not see each other's claims and could take
                    // the same channel.
                    automix::ChannelClaim claim(table, exchange);
                    // One signed byte holds a channel or -1, and single-byte writes from several
                    // processes cannot mix in a pipe.
                    const auto taken = static_cast<signed char>(claim.acquire(kNow));
                    [[maybe_unused]] const auto put = ::write(results[1], &taken, 1);
                    ::_exit(0); // holding it, as a running host does
                }
                children.push_back(pid);
            }
            const char starts[kProcesses] = {};
            // Six bytes go out in one write, one for each child. A child that has not reached its
            // read yet finds its byte waiting, so no start is lost.
            [[maybe_unused]] const auto sent = ::write(go[1], starts, kProcesses);
            ::close(results[1]);
            std::set<int> channels;
            signed char taken;
            // The loop ends when read reports end of file, which needs all write ends closed. That
            // is why the parent closed its own copy above; with it open, this read would block for
            // ever after the last child left.
            while (::read(results[0], &taken, 1) == 1)
                channels.insert(taken);
            // Collects the ended children so that zombies do not pile up over the trials. Their
            // exit statuses are dropped, since a failed child already shows by its missing byte.
            for (const pid_t pid : children)
                ::waitpid(pid, nullptr, 0);
            ::close(results[0]);
            ::close(go[0]);
            ::close(go[1]);

            qm::ChannelTable table{};
            automix::Exchange exchange{};
            // The files are read by name instead of through a mapping, because the name is what a
            // process started later would follow.
            const auto tableBytes = readFile(tablePath());
            const auto exchangeBytes = readFile(exchangePath());
            // The sizes are compared first, so the copies below cannot read past the end of a
            // short file.
            bool oneFile = tableBytes.size() == sizeof(table) && exchangeBytes.size() == sizeof(exchange);
            if (oneFile)
            {
                std::memcpy(&table, tableBytes.data(), sizeof(table));
                std::memcpy(&exchange, exchangeBytes.data(), sizeof(exchange));
                for (int p = 0; p < kProcesses; ++p)
                    oneFile = oneFile && table.group[p] == p + 1
                              && automix::loadPower(exchange.power[p]) == static_cast<float>(p + 1);
            }
            splitTrials += oneFile ? 0 : 1;
            // The set drops duplicates: channels 0, 0, 1, 2, 3, 4 leave five entries instead of
            // six. A child that got no channel (-1) or ended before reporting also makes the trial
            // count here.
            sharedChannelTrials += channels.size() == static_cast<size_t>(kProcesses) && channels.count(-1) == 0 ? 0 : 1;
        }
        // The exit status says just pass or fail, so the counts are printed from inside the child.
        std::fprintf(stderr, "  %d of %d trials split the processes over files, %d gave two of them one channel\n",
                     splitTrials, kTrials, sharedChannelTrials);
        return splitTrials == 0 && sharedChannelTrials == 0 ? 0 : 1;
    });
    if (status == kNoNamespace)
        GTEST_SKIP() << kNeedsNamespace;
    EXPECT_EQ(status, 0);
}

// Checks both sides of the timer: before housekeeping Velmar must still be on the deleted table,
// and afterwards on the new one. A child process keeps the changed environment and the mappings
// away from the other tests.
TEST(SharedFileFaults, VelmarFollowsATableDeletedUnderIt)
{
    // A temporary-file cleaner removes the file, or the whole folder; an automixer started
    // afterwards makes a new table and publishes there.
    for (const bool wholeFolder : {false, true})
    {
        const int status = inChild([&] {
            useFolder(tmpDir() + (wholeFolder ? "/folder-gone" : "/file-gone"));
            velmar::VelmarProcessor velmar;
            velmar.prepareToPlay(kRate, kBlock);
            const auto* before = qm::channelTable();
            if (before == nullptr)
                return 3;
            // Deleting removes the name, while a mapped file lives on until its last mapping goes.
            // Velmar can therefore go on reading the old table without a fault, and without
            // noticing that nobody writes there any more.
            if (wholeFolder)
                std::filesystem::remove_all(qm::sharedFolder());
            else
                ::unlink(tablePath().c_str());
            qm::ChannelTableWriter writer(qm::writableChannelTable()); // maps, and so makes, the new file
            if (!writer.valid())
                return 4;

            Findings findings;
            // Publishes channel 3 afresh with the present time on each call, then plays a block so
            // that Velmar reads its table. Both the slot's status and the voice's name must have
            // arrived.
            const auto seesIne = [&] {
                writer.setChannel(3, 1, 1.0f, "Ine", juce::Time::getMillisecondCounter());
                juce::AudioBuffer<float> buffer(2, kBlock);
                buffer.clear();
                juce::MidiBuffer midi;
                velmar.processBlock(buffer, midi);
                return engineOf(velmar).slotStatus[3].active.load() == 1 && velmar.view().voiceName(3) == "Ine";
            };
            // Without this check the later one could pass even if the timer did nothing. It also
            // calls processBlock before housekeeping, so a remapping done on the audio path would
            // show here.
            findings.expect(!seesIne(), "before its timer, Velmar still reads the deleted table");
            velmar.housekeeping();
            // Compares addresses alone; the old table is not read through this pointer.
            findings.expect(qm::channelTable() != before, "the timer maps the new table");
            findings.expect(seesIne(), "after its timer, Velmar follows the channel in the new table");
            findings.expect(velmar.tableProblem().isEmpty(), "Velmar reports no problem");
            return findings.status();
        });
        EXPECT_EQ(status, 0) << (wholeFolder ? "the folder deleted" : "the file deleted");
    }
}

// Both instances live in the test process. The first keeps its mapping of the deleted files while
// the later one makes new files, so for a moment both report channel 0, each in a different table.
TEST(SharedFileFaults, AutomixTakesItsChannelAgainInFilesMadeAfterADeletion)
{
    automix::AutomixProcessor first;
    first.prepareToPlay(kRate, kBlock);
    ASSERT_EQ(first.channel(), 0);
    // Both names are removed, and the asserts also prove that the first instance really had made
    // its files at these paths.
    ASSERT_EQ(::unlink(tablePath().c_str()), 0);
    ASSERT_EQ(::unlink(exchangePath().c_str()), 0);

    // An instance started afterwards makes new files and takes a channel there.
    automix::AutomixProcessor later;
    later.prepareToPlay(kRate, kBlock);
    EXPECT_EQ(later.channel(), 0);

    // The first one's timer notices that the names lead to other files and claims again there:
    // both publish in the files every new process finds, on distinct channels.
    first.housekeeping();
    // Channel 0 of the new files belongs to the later instance, so claiming again there gives 1.
    EXPECT_EQ(first.channel(), 1);
    juce::AudioBuffer<float> buffer(1, kBlock);
    buffer.clear();
    juce::MidiBuffer midi;
    // A block from each instance publishes its channel, which the table checks below rely on.
    first.processBlock(buffer, midi);
    later.processBlock(buffer, midi);
    qm::ChannelTable table{};
    // Reads the table from the file by name, so a first instance still writing into the deleted
    // one would leave group[1] unset here.
    ASSERT_EQ(qm::readChannelTableFile(table).result, qm::ChannelTableCheck::Result::ok);
    EXPECT_EQ(table.group[0], 1);
    EXPECT_EQ(table.group[1], 1);
    // Names count from one, so channel 1 appears as "Mic 2".
    EXPECT_STREQ(table.name[1], "Mic 2");
    const auto exchangeBytes = readFile(exchangePath());
    ASSERT_EQ(exchangeBytes.size(), sizeof(automix::Exchange));
    automix::Exchange exchange{};
    std::memcpy(&exchange, exchangeBytes.data(), sizeof(exchange));
    EXPECT_NE(exchange.claim[0], 0u);
    EXPECT_NE(exchange.claim[1], 0u);
    // Comparing the whole 64-bit words would not do: they could differ in their low halves while
    // carrying the same token. The shift leaves just the upper 32 bits.
    EXPECT_NE(exchange.claim[0] >> 32, exchange.claim[1] >> 32); // two holders, two tokens
}

// Files suffer as folders do: 0644 under umask 0277 comes out as 0400, which the owner cannot open
// for writing. The modes checked at the end can only be right if the code sets them regardless of
// the umask.
TEST(SharedFileFaults, ANarrowUmaskStillMakesUsableFoldersAndFiles)
{
    // Under umask 0277 a folder made with mode 0700 comes out 0500, and nothing can be made in it.
    const std::string base = tmpDir() + "/umask";
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    // Root passes permission checks whatever the mode, so the body must run as an ordinary user.
    // That user needs to own the base folder and to pass through its parent; 0711 lets others
    // through without letting them list it.
    if (::geteuid() == 0)
    {
        ASSERT_EQ(::chown(base.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(tmpDir().c_str(), 0711), 0); // the ordinary user must reach it
    }
    const int status = asOrdinaryUser([&] {
        ::umask(0277);
        // Neither of the two levels exists yet, so the missing parent has to be made as well, and
        // it too must come out usable.
        const std::string temporary = base + "/deeper/still";
        ::setenv("TMPDIR", temporary.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        Findings findings;
        findings.expect(qm::writableChannelTable() != nullptr,
                        "the table is made and mapped: " + qm::writableChannelTableCheck().reason);
        findings.expect(qm::channelTable() != nullptr, "Velmar maps it");
        findings.expect(automix::sharedExchange() != nullptr, "the exchange file is made and mapped");
        // The table's path is spelled out because it follows from TMPDIR. The exchange file's
        // place is asked for, since no runtime folder is set here.
        for (const auto& [path, mode] : std::vector<std::pair<std::string, mode_t>>{
                 {base + "/deeper", 0700},
                 {temporary, 0700},
                 {temporary + "/Quillmoor", 0700},
                 {temporary + "/Quillmoor/voices_v1.bin", 0644},
                 {exchangePath(), 0644}})
        {
            char text[64];
            std::snprintf(text, sizeof(text), "mode %04o, not %04o", modeOf(path), mode);
            findings.expect(modeOf(path) == mode, path + " has " + text);
        }
        return findings.status();
    });
    EXPECT_EQ(status, 0);
}

// The folder belongs to the very user who runs the body, so chmod is advice that this user can
// follow. Run as root, the mode 0500 would stop nothing and the table would be made.
TEST(SharedFileFaults, AFolderNobodyCanCreateInIsNamedWithWhatToDo)
{
    // The user's own Quillmoor folder, made read-only (by an older version under a narrow umask).
    const std::string base = tmpDir() + "/read-only";
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((base + "/Quillmoor").c_str(), 0500), 0);
    if (::geteuid() == 0)
    {
        ASSERT_EQ(::chown(base.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown((base + "/Quillmoor").c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(tmpDir().c_str(), 0711), 0);
    }
    const int status = asOrdinaryUser([&] {
        ::setenv("TMPDIR", base.c_str(), 1);
        Findings findings;
        findings.expect(qm::channelTable() == nullptr, "no table");
        const auto check = qm::channelTableCheck();
        const juce::String text = qm::displayText(qm::explanation(check));
        findings.expectHas(text, "cannot create the file");
        findings.expectHas(text, "Permission denied");
        findings.expectHas(text, "mode 0500");
        findings.expectHas(text, "to fix it, run: chmod 700");
        // A text about something that kept changing would send the user after the wrong cause,
        // when the folder's mode is what stands in the way.
        findings.expect(!text.contains("kept changing"), (juce::String("'") + text + "' says what is wrong").toStdString());
        return findings.status();
    });
    EXPECT_EQ(status, 0);
}

// The path grows two bytes at a time to at least 81920 bytes, far past what the system accepts as
// a path. The folder is not created. Code that copied the path onto the stack at every level could
// overflow it, so the body runs in a child, where a crash shows as status -1.
TEST(SharedFileFaults, AHugeTemporaryFolderPathIsRefusedWithoutExhaustingTheStack)
{
    std::string huge = tmpDir();
    while (huge.size() < 80 * 1024)
        huge += "/a";
    const int status = inChild([&] {
        ::setenv("TMPDIR", huge.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        Findings findings;
        findings.expect(qm::channelTable() == nullptr, "no table");
        findings.expect(qm::writableChannelTable() == nullptr, "no writable table");
        // Reason and remedy are checked apart, as one says what is wrong and the other what to
        // change.
        findings.expect(qm::channelTableCheck().reason.find("bytes long") != std::string::npos,
                        "the reason says the path is too long: " + qm::channelTableCheck().reason);
        findings.expect(qm::channelTableCheck().remedy.find("shorter TMPDIR") != std::string::npos,
                        "the remedy says what to do");
        return findings.status();
    });
    EXPECT_EQ(status, 0) << (status == -1 ? "the process ended by a signal" : "");
}

// The body still runs as root, which could write into the other user's folder. The refusal must
// therefore come from looking at the owner, not from a permission error.
TEST(SharedFileFaults, AnotherUsersFolderInSlashTmpIsNamedWithWhoseItIsAndWhatToDo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << kNeedsRoot;
    const int status = inPrivateMounts([&] {
        // The new mount hides the system's own /tmp from this process alone, so the folder planted
        // below disturbs no other program.
        if (!privateSlashTmp())
            return kNoNamespace;
        // Another user was first to make the folder that every automixer outside this project
        // expects when TMPDIR is unset.
        if (::mkdir("/tmp/Quillmoor", 0700) != 0 || ::chown("/tmp/Quillmoor", kNobody, kNobody) != 0)
            return 3;
        ::unsetenv("TMPDIR");
        ::unsetenv("XDG_RUNTIME_DIR");
        velmar::VelmarProcessor velmar;
        automix::AutomixProcessor mic;
        mic.prepareToPlay(kRate, kBlock);
        Findings findings;
        findings.expect(qm::channelTable() == nullptr, "no table");
        // The refusal must not move the table elsewhere: a program still looking in the usual
        // place would then miss it without a word.
        findings.expect(qm::channelTableFileName() == "/tmp/Quillmoor/voices_v1.bin", "the path is kept");
        // Both plug-ins must give the whole explanation, as a user may have just one of them open.
        for (const juce::String& shown : {velmar.tableProblem(), mic.problem()})
        {
            findings.expectHas(shown, "/tmp/Quillmoor belongs to another user");
            findings.expectHas(shown, "(nobody)");
            findings.expectHas(shown, "to fix it, ask nobody (or root) to remove /tmp/Quillmoor");
            findings.expectHas(shown, "one TMPDIR of your own");
        }
        return findings.status();
    });
    if (status == kNoNamespace)
        GTEST_SKIP() << kNeedsNamespace;
    EXPECT_EQ(status, 0);
}

TEST(SharedFileFaults, TheExchangeFileLivesInTheRuntimeFolderOnePerTable)
{
    // TestMain gives each test a runtime folder of its own beside its TMPDIR.
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    const auto here = automix::exchangePlace();
    EXPECT_EQ(here.folder, runtime + "/Quillmoor");
    // rfind with position 0 tests for a prefix; the rest of the name depends on the table.
    EXPECT_EQ(here.name.rfind("automix_v1-", 0), 0u) << here.name;

    // Sets both variables on each call and returns the place by value, so two calls inside one
    // comparison do not disturb each other, whichever runs first. The environment stays changed
    // afterwards, so the checks on the original folders come before.
    const auto placeFor = [](const std::string& temporary, const char* runtimeFolder) {
        ::setenv("TMPDIR", temporary.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtimeFolder, 1);
        return automix::exchangePlace();
    };
    const std::string table = tmpDir();
    const std::string otherTable = table + "/other";
    // The link lies beside the test's folder instead of inside it, so the test removes it itself
    // at the end.
    const std::string viaLink = table + "-link";
    ASSERT_EQ(::mkdir(otherTable.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(table.c_str(), viaLink.c_str()), 0);
    const std::string shared = table + "/shared-run";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    // One table, however its folder is written, has one exchange file; another table has its own.
    EXPECT_EQ(placeFor(table + "/", shared.c_str()).name, placeFor(table, shared.c_str()).name);
    // The link's path has different text but leads to the same folder, so a name built from the
    // path as written would fail here.
    EXPECT_EQ(placeFor(viaLink, shared.c_str()).name, placeFor(table, shared.c_str()).name);
    // Both tables use one runtime folder here, so the names alone keep their exchange files apart.
    EXPECT_NE(placeFor(otherTable, shared.c_str()).name, placeFor(table, shared.c_str()).name);
    // A runtime folder others can write is no place for it.
    const std::string open = table + "/open-run";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // mkdir's mode is cut by the umask, so chmod is needed to make the folder really writable by
    // others.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    EXPECT_NE(placeFor(table, open.c_str()).folder, open + "/Quillmoor");
    ::unlink(viaLink.c_str());
}
