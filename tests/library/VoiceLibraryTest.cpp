// The voice library's files: what a kept voice reads back as, where the folder is, updates and
// forgetting, the names that are never kept, two processes keeping one voice at once, names that
// share a file name, and folders holding damaged, hostile and foreign entries, refused folders and
// one that may not be written.
#include "library/VoiceLibrary.h"

#include "support/Findings.h"
#include "support/SharedFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace testsupport;
using velmar::KeptVoice;
using velmar::VoiceLibrary;

/** A folder of this test's own in the private TMPDIR, which the tests share when they run in one
    process. */
std::string folderOfThisTest(const std::string& below = "voices")
{
    // gtest only has a current test while one is running, so this must be called from inside a
    // test body. The path is put together but nothing is created, which lets a test check that the
    // library itself makes the folder.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // A parameterised test has slashes in its name, and each of them would otherwise add a folder
    // level.
    std::replace(name.begin(), name.end(), '/', '_');
    return tmpDir() + "/" + name + "/" + below;
}

void makeFolders(const std::string& path, mode_t mode = 0700)
{
    // Parents that are missing are made with the default mode; only the last folder gets `mode`.
    // The chmod is separate because the umask does not cut it down, so 0777 really ends up as
    // 0777. A folder that already exists is given the mode too.
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), mode);
}

/** A voice whose every field differs with `seed`. */
KeptVoice voiceOf(const std::string& name, int frames = 400, float seed = 0.0f)
{
    // At most kNameBytes - 1 bytes are copied and no terminator is written, so the name has to
    // start out zeroed. A longer name is cut at that byte, even in the middle of a character.
    KeptVoice kept;
    std::memcpy(kept.voice.name, name.data(), std::min<std::size_t>(name.size(), velmar::kNameBytes - 1));
    // Band b lies at -(20 + 1.37b + seed) dB, stored as a power. With seed 0 the first three are
    // -20.00, -21.37 and -22.74 dB, the numbers the file text is checked for further down.
    for (int b = 0; b < velmar::kNumBands; ++b)
        kept.voice.spectrum[b] = std::pow(10.0f, -0.1f * (20.0f + 1.37f * static_cast<float>(b) + seed));
    kept.voice.logPitch = 6.9f + 0.0137f * seed;
    kept.voice.n = frames;
    // Seed 0 gives 8000.25 and seed 5 gives 48000.25. A quarter is exact in binary, so the tests
    // may compare the rate that was read back with plain equality.
    kept.sampleRate = 8000.0 * (1.0 + seed) + 0.25;
    return kept;
}

// Turns the powers made by voiceOf back into decibels, the unit in which the file holds them, so
// that a tolerance can be stated in the file's own rounding step.
float decibels(float power)
{
    return 10.0f * std::log10(power);
}

// Lists hidden entries too, so temporaries left behind are counted. With the error code, a folder
// that is missing, or a path that is a plain file, gives an empty set and no exception.
std::set<std::string> entriesOf(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

std::string textOf(const std::string& path)
{
    const auto bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

// The mode is set after writing, because the umask limits what a new file gets and an existing
// file keeps its old mode. The default of 0600 matters: the library skips a voice file that group
// or others can write.
void writeText(const std::string& path, const std::string& text, mode_t mode = 0600)
{
    writeFile(path, {text.begin(), text.end()});
    ::chmod(path.c_str(), mode);
}

/** The text with one attribute's value replaced. */
std::string withAttribute(const std::string& text, const std::string& attribute, const std::string& value)
{
    // The word boundary keeps a short name from matching the end of a longer one: without it, `n`
    // would also hit `version="1"`. The value goes in unescaped, so it must already be fit for XML
    // and hold no `$`, which regex_replace treats specially.
    return std::regex_replace(text, std::regex("\\b" + attribute + "=\"[^\"]*\""), attribute + "=\"" + value + "\"");
}

// Checks the shape alone, over the whole text: 2020-99-99T99:99:99Z would pass as well.
bool isTimestamp(const std::string& text)
{
    return std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"));
}

// Uses EXPECT, not ASSERT, so a failed keep is reported with the library's reason and the calling
// test goes on.
std::string keepOrFail(VoiceLibrary& library, const KeptVoice& kept)
{
    std::string problem;
    EXPECT_TRUE(library.keep(kept, problem)) << problem;
    return problem;
}

/** The file the library writes for a name, and its text: kept, read and forgotten again. */
struct VoiceFile
{
    // The entry's name within the folder, without a path.
    std::string name;
    std::string text;
};

// Finds the file by comparing the folder before and after the keep. The name must therefore not be
// kept yet: a keep that replaces an existing file adds no entry, and the helper reports a failure.
// Afterwards the path is free again for whatever the test wants to put there.
VoiceFile fileWrittenFor(VoiceLibrary& library, const std::string& voiceName)
{
    const auto before = entriesOf(library.folder());
    keepOrFail(library, voiceOf(voiceName));
    for (const auto& entry : entriesOf(library.folder()))
        if (before.count(entry) == 0)
        {
            VoiceFile file{entry, textOf(library.folder() + "/" + entry)};
            std::string problem;
            EXPECT_TRUE(library.forget(voiceName, problem)) << problem;
            return file;
        }
    ADD_FAILURE() << "no file appeared for " << voiceName;
    return {};
}

// Failure messages use this on lists that may be empty, where front() would be undefined
// behaviour.
std::string firstOf(const std::vector<std::string>& lines)
{
    return lines.empty() ? std::string("(none)") : lines.front();
}

TEST(VoiceLibrary, EveryFieldOfAKeptVoiceReadsBack)
{
    // Markup characters, quotes, multi-byte text and full-length names, each of which has to
    // survive escaping and reading back. The literal is split before "deg" because d and e are hex
    // digits and would be taken into the \x98 escape.
    const std::vector<std::string> names = {
        "Alice",
        "Ann \"Q\" O'Neil & <Co>",
        "Zo\xC3\xAB \xC3\x98" "deg\xC3\xA5rd \xE6\x97\xA5\xE6\x9C\xAC", // Zoë Ødegård 日本
        std::string(47, 'x'),              // as long as a channel's name can be
        std::string(45, 'y') + "\xC3\xA9", // 47 bytes, the last two one character
        "]]> <!-- ?> &amp;",
    };
    VoiceLibrary library(folderOfThisTest());
    // Every voice gets its own frame count and seed, so fields mixed up between two files would
    // show.
    for (std::size_t i = 0; i < names.size(); ++i)
        keepOrFail(library, voiceOf(names[i], 100 + static_cast<int>(i), static_cast<float>(i)));

    const auto contents = library.load();
    EXPECT_TRUE(contents.problems.empty()) << firstOf(contents.problems);
    ASSERT_EQ(contents.voices.size(), names.size());
    // Voices come back in byte order of their names, not in the order they were kept. Here
    // "]]>..." is kept last but belongs after "Zo..." and before the x's, since ] is 0x5D, Z is
    // 0x5A and x is 0x78.
    EXPECT_TRUE(std::is_sorted(contents.voices.begin(), contents.voices.end(), [](const auto& a, const auto& b) {
        return std::strcmp(a.voice.name, b.voice.name) < 0;
    }));
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE(names[i]);
        const auto read = std::find_if(contents.voices.begin(), contents.voices.end(),
                                       [&](const KeptVoice& v) { return names[i] == v.voice.name; });
        ASSERT_NE(read, contents.voices.end());
        const KeptVoice wanted = voiceOf(names[i], 100 + static_cast<int>(i), static_cast<float>(i));
        EXPECT_EQ(read->voice.n, wanted.voice.n);
        EXPECT_EQ(read->voice.logPitch, wanted.voice.logPitch);
        // The file holds two decimals of a decibel, so rounding may move a band by up to 0.005 dB;
        // the rest of the tolerance is for float arithmetic. Pitch and sample rate are compared
        // exactly, so their text must carry enough digits to give the same value back.
        for (int b = 0; b < velmar::kNumBands; ++b)
            EXPECT_NEAR(decibels(read->voice.spectrum[b]), decibels(wanted.voice.spectrum[b]), 0.0051f) << "band " << b;
        EXPECT_EQ(read->sampleRate, wanted.sampleRate);
        EXPECT_TRUE(isTimestamp(read->keptAt)) << read->keptAt;
        // A first keep writes the same time into both fields; they part only when the voice is
        // kept again.
        EXPECT_EQ(read->updatedAt, read->keptAt);
    }

    // One private file per voice, named by the library, in a private folder.
    EXPECT_EQ(modeOf(library.folder()), 0700u);
    const auto files = entriesOf(library.folder());
    // As many entries as names means that no temporary file stayed behind and no two names shared
    // a file.
    EXPECT_EQ(files.size(), names.size());
    for (const auto& file : files)
    {
        // A name pushed on to a further file would have a suffix such as -2 before .xml and fail
        // this pattern, so each name here got its first choice.
        EXPECT_TRUE(std::regex_match(file, std::regex("voice-[0-9a-f]{16}\\.xml"))) << file;
        EXPECT_EQ(modeOf(library.folder() + "/" + file), 0600u) << file;
    }
}

TEST(VoiceLibrary, AFileIsOneElementAPersonCanRead)
{
    VoiceLibrary library(folderOfThisTest());
    const auto file = fileWrittenFor(library, "Ann & Bob");
    // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
    EXPECT_EQ(file.text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << file.text;
    // The expected values are voiceOf's defaults: 400 frames, seed 0. The two times are checked
    // only as far as the first digit of the year, and the pitch as far as 6.9, as its further
    // digits depend on how the float is printed.
    for (const char* part : {"<QMVelmarVoice version=\"1\"", "name=\"Ann &amp; Bob\"", "n=\"400\"", "f0=\"6.9",
                             "s=\"-20.00 -21.37 -22.74", "rate=\"8000.25\"", "kept=\"2", "updated=\"2"})
        EXPECT_NE(file.text.find(part), std::string::npos) << part << " in\n" << file.text;
    EXPECT_EQ(file.text.find('\r'), std::string::npos);
    // Counting `<` works because one inside a value would have to be escaped. A third would mean a
    // child element or a closing tag.
    EXPECT_EQ(std::count(file.text.begin(), file.text.end(), '<'), 2); // the declaration and one element
}

TEST(VoiceLibrary, TheUsersFolderIsUnderXdgDataHomeElseHome)
{
    struct Case
    {
        const char* xdgDataHome; // null: unset
        const char* home;
        const char* folder;
    };
    // A trailing slash is dropped, and an XDG_DATA_HOME that is empty or relative counts as unset,
    // so HOME decides. With neither usable the folder is the empty string.
    const std::vector<Case> cases = {
        {"/data", "/home/ann", "/data/Quillmoor/voices"},
        {"/data//", "/home/ann", "/data/Quillmoor/voices"},
        {"", "/home/ann", "/home/ann/.local/share/Quillmoor/voices"},
        {"relative/data", "/home/ann", "/home/ann/.local/share/Quillmoor/voices"},
        {nullptr, "/home/ann/", "/home/ann/.local/share/Quillmoor/voices"},
        {nullptr, "", ""},
    };
    for (const auto& c : cases)
    {
        // The environment belongs to the whole process, so each case changes it in a child and
        // leaves the later tests alone. The child answers through its status: 0 when the folder is
        // the expected one.
        const int status = inChild([&] {
            if (c.xdgDataHome != nullptr)
                ::setenv("XDG_DATA_HOME", c.xdgDataHome, 1);
            else
                ::unsetenv("XDG_DATA_HOME");
            ::setenv("HOME", c.home, 1);
            return VoiceLibrary().folder() == c.folder ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << ", HOME " << c.home;
    }

    // Without a folder nothing is read or written, and each says why.
    const int status = inChild([] {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("HOME");
        VoiceLibrary library;
        // A gtest failure inside the child would not reach the parent's result, so the checks are
        // gathered here and handed back as the child's status.
        Findings findings;
        const auto contents = library.load();
        findings.expect(contents.voices.empty() && contents.problems.size() == 1, "one problem, no voices");
        findings.expectHas(firstOf(contents.problems), "neither XDG_DATA_HOME nor HOME");
        std::string problem;
        findings.expect(!library.keep(voiceOf("Alice"), problem), "nothing is kept");
        findings.expectHas(problem, "neither XDG_DATA_HOME nor HOME");
        return findings.status();
    });
    EXPECT_EQ(status, 0);

    // The folder and its missing parents are made, private, on the first keep.
    const std::string data = folderOfThisTest("data");
    // The data folder itself does not exist yet at this point, so the keep has to make every level
    // below it, Quillmoor and voices included.
    const int made = inChild([&] {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        VoiceLibrary library;
        std::string problem;
        return library.keep(voiceOf("Alice"), problem) ? 0 : 1;
    });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(entriesOf(data + "/Quillmoor/voices").size(), 1u);
    EXPECT_EQ(modeOf(data + "/Quillmoor"), 0700u);
    EXPECT_EQ(modeOf(data + "/Quillmoor/voices"), 0700u);
}

TEST(VoiceLibrary, KeepingAgainReplacesTheVoiceAndKeepsTheTimeItWasFirstKept)
{
    VoiceLibrary library(folderOfThisTest());
    keepOrFail(library, voiceOf("Alice", 100));
    ASSERT_EQ(entriesOf(library.folder()).size(), 1u);
    const std::string path = library.folder() + "/" + *entriesOf(library.folder()).begin();
    // Timestamps have a resolution of one second, so two keeps in a row could carry the same time.
    // Moving the stored times back to 2020 tells a preserved time from a new one without waiting.
    const std::string longAgo = "2020-01-02T03:04:05Z";
    writeText(path, withAttribute(withAttribute(textOf(path), "kept", longAgo), "updated", longAgo));

    // Seed 3 makes the rate 32000.25 and the frames go from 100 to 900, so what is read next can
    // only come from this second keep.
    keepOrFail(library, voiceOf("Alice", 900, 3.0f));
    const auto contents = library.load();
    ASSERT_EQ(contents.voices.size(), 1u);
    EXPECT_EQ(contents.voices[0].voice.n, 900);
    EXPECT_EQ(contents.voices[0].sampleRate, voiceOf("Alice", 900, 3.0f).sampleRate);
    EXPECT_EQ(contents.voices[0].keptAt, longAgo);
    EXPECT_TRUE(isTimestamp(contents.voices[0].updatedAt));
    EXPECT_NE(contents.voices[0].updatedAt, longAgo);
    EXPECT_EQ(entriesOf(library.folder()).size(), 1u);
}

TEST(VoiceLibrary, ForgettingRemovesTheVoicesFileAndNothingElse)
{
    VoiceLibrary library(folderOfThisTest());
    keepOrFail(library, voiceOf("Alice"));
    keepOrFail(library, voiceOf("Bob"));
    std::string problem;
    EXPECT_TRUE(library.forget("Alice", problem)) << problem;
    const auto contents = library.load();
    ASSERT_EQ(contents.voices.size(), 1u);
    EXPECT_STREQ(contents.voices[0].voice.name, "Bob");
    EXPECT_EQ(entriesOf(library.folder()).size(), 1u);

    // A name that is not kept (any more) is forgotten already.
    EXPECT_TRUE(library.forget("Alice", problem)) << problem;
    EXPECT_TRUE(library.forget("Never kept", problem)) << problem;
    EXPECT_EQ(library.load().voices.size(), 1u);
}

TEST(VoiceLibrary, NamesThatNameNoPersonAreNeverKept)
{
    VoiceLibrary library(folderOfThisTest());
    // Refused are blank names, `#` followed by a number or by `bus`, and `Mic` followed by a
    // number. isPersonalName and keep are both asked, because keep must apply the rule itself and
    // not leave it to its callers.
    for (const char* name : {"", "   ", "#bus", "#0", "#7", "#64", "Mic 1", "Mic 64"})
    {
        EXPECT_FALSE(VoiceLibrary::isPersonalName(juce::String::fromUTF8(name))) << "'" << name << "'";
        std::string problem;
        EXPECT_FALSE(library.keep(voiceOf(name), problem)) << "'" << name << "'";
        EXPECT_NE(problem.find("is not kept"), std::string::npos) << problem;
    }
    // Near misses that do count as people: the match is case-sensitive ("mic 3"), takes in the
    // whole name ("Mic 3a", "#busy") and allows no space after the `#` ("# 5").
    for (const char* name : {"Mic", "Mic One", "mic 3", "Mic 3a", "Micah 2", "#busy", "# 5", "#", "Bus"})
        EXPECT_TRUE(VoiceLibrary::isPersonalName(juce::String::fromUTF8(name))) << "'" << name << "'";
    EXPECT_FALSE(std::filesystem::exists(library.folder())); // nothing was even looked for
}

TEST(VoiceLibrary, UnsoundVoicesAndNamesNoFileCanHoldAreRefused)
{
    struct Case
    {
        const char* what;
        // Damages one thing in an otherwise sound voice, so the refusal can have only that cause.
        std::function<void(KeptVoice&)> spoil;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"no frames", [](KeptVoice& k) { k.voice.n = 0; }, "learned nothing"},
        {"a NaN pitch", [](KeptVoice& k) { k.voice.logPitch = NAN; }, "not a finite power"},
        {"an infinite band", [](KeptVoice& k) { k.voice.spectrum[3] = INFINITY; }, "not a finite power"},
        {"a negative band", [](KeptVoice& k) { k.voice.spectrum[24] = -1.0f; }, "not a finite power"},
        {"no sample rate", [](KeptVoice& k) { k.sampleRate = 0.0; }, "sample rate"},
        {"a NaN sample rate", [](KeptVoice& k) { k.sampleRate = NAN; }, "sample rate"},
        {"an escape in the name", [](KeptVoice& k) { std::strcpy(k.voice.name, "Al\x1b[2Jice"); }, "control characters"},
        {"bytes that are not UTF-8", [](KeptVoice& k) { std::strcpy(k.voice.name, "Al\xff"); }, "not UTF-8"},
        // Well-formed UTF-8, but no XML document may hold it, even as a reference: the file would
        // never read back.
        {"U+FFFE in the name", [](KeptVoice& k) { std::strcpy(k.voice.name, "Bob\xEF\xBF\xBE"); }, "U+FFFE"},
        {"U+FFFF in the name", [](KeptVoice& k) { std::strcpy(k.voice.name, "Bob\xEF\xBF\xBF"); }, "U+FFFF"},
    };
    VoiceLibrary library(folderOfThisTest());
    for (const auto& c : cases)
    {
        // A new voice for each case, so that the damage done by one does not carry over into the
        // next.
        KeptVoice kept = voiceOf("Alice");
        c.spoil(kept);
        std::string problem;
        EXPECT_FALSE(library.keep(kept, problem)) << c.what;
        EXPECT_NE(problem.find(c.says), std::string::npos) << c.what << ": " << problem;
    }
    // Holds whether the folder was never made or is merely empty; either way no refused voice left
    // a file or a temporary behind.
    EXPECT_TRUE(entriesOf(library.folder()).empty());
}

TEST(VoiceLibrary, TwoProcessesKeepingOneVoiceAtOnceLeaveOneWholeFile)
{
    constexpr int kKeeps = 200;
    const std::string folder = folderOfThisTest();
    // Runs in a forked child, where a gtest failure would be lost, so it prints the reason and
    // returns 1 at the first keep that fails.
    const auto keeper = [&](int firstFrames) {
        VoiceLibrary library(folder);
        for (int i = 0; i < kKeeps; ++i)
        {
            std::string problem;
            if (!library.keep(voiceOf("Alice", firstFrames + i), problem))
            {
                std::fprintf(stderr, "  keep failed: %s\n", problem.c_str());
                return 1;
            }
        }
        return 0;
    };
    std::vector<pid_t> keepers;
    // The two keepers write frame counts 1000 to 1199 and 5000 to 5199. The ranges do not overlap,
    // so the count in the final file tells whose write it was.
    for (const int firstFrames : {1000, 5000})
    {
        // The child leaves through _exit, which skips exit handlers and does not flush the output
        // buffers copied from the parent. A plain return would have it carry on with the rest of
        // the test as a second parent.
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(keeper(firstFrames));
        ASSERT_GT(pid, 0);
        keepers.push_back(pid);
    }

    // Meanwhile the library is read again and again: no reader ever meets a torn file.
    VoiceLibrary reader(folder);
    int reads = 0;
    std::vector<std::string> seenWrong;
    std::vector<int> statuses;
    // Reading goes on until both children have been collected, so the loads overlap with the
    // writing for as long as it lasts.
    while (statuses.size() < keepers.size())
    {
        const auto contents = reader.load();
        ++reads;
        // No voice at all is fine, since a read may come before the first keep. A problem line, or
        // a second voice, is not.
        if (!contents.problems.empty() || contents.voices.size() > 1)
            seenWrong.push_back(firstOf(contents.problems));
        for (auto& pid : keepers)
        {
            int status = 0;
            // WNOHANG returns 0 while the child is still running, and the loop then goes on to
            // another read. The test for pid > 0 passes over children already collected; waitpid
            // with 0 would wait for any child in the process group.
            if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid)
            {
                // A child ended by a signal has no exit code and is recorded as -1, so a crash
                // cannot pass for success.
                statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
                pid = 0;
            }
        }
    }
    EXPECT_EQ(statuses, std::vector<int>({0, 0}));
    EXPECT_TRUE(seenWrong.empty()) << seenWrong.size() << " of " << reads << " reads, first: " << firstOf(seenWrong);

    // One file, no temporaries, and it is the last write of one of the two.
    EXPECT_EQ(entriesOf(folder).size(), 1u) << *entriesOf(folder).begin();
    const auto contents = reader.load();
    ASSERT_EQ(contents.voices.size(), 1u);
    // The last write of each keeper has count 1199 or 5199. Any other value would mean that an
    // earlier write had replaced a later one.
    EXPECT_TRUE(contents.voices[0].voice.n == 1000 + kKeeps - 1 || contents.voices[0].voice.n == 5000 + kKeeps - 1)
        << contents.voices[0].voice.n;
}

TEST(VoiceLibrary, ANameWhoseFileHoldsAnotherNameGoesToTheNextFileAndOverwritesNothing)
{
    VoiceLibrary library(folderOfThisTest());
    // Both files are written and forgotten again, which yields a valid text for another voice and
    // the file name that belongs to Dave, while the folder is left empty.
    const auto zed = fileWrittenFor(library, "Zed");
    const auto dave = fileWrittenFor(library, "Dave");
    const std::string first = library.folder() + "/" + dave.name;
    // Dropping the four characters of ".xml" and adding "-2.xml" gives the second file a name may
    // use, after voice-<16 hex digits>.xml.
    const std::string second = library.folder() + "/" + dave.name.substr(0, dave.name.size() - 4) + "-2.xml";

    // As two names of one hash would look: Dave's file name holds another voice, or one that
    // cannot be read and may be anybody's.
    for (const std::string& squatter : {zed.text, std::string("not a voice")})
    {
        SCOPED_TRACE(squatter.substr(0, 20));
        writeText(first, squatter);
        keepOrFail(library, voiceOf("Dave", 777));
        EXPECT_EQ(textOf(first), squatter);
        const auto contents = library.load();
        // Zed's text under Dave's file name is a whole voice, yet it is not loaded as Zed: a voice
        // counts only in a file its own name leads to. It shows up as the single problem line
        // instead.
        ASSERT_EQ(contents.voices.size(), 1u);
        EXPECT_STREQ(contents.voices[0].voice.name, "Dave");
        EXPECT_EQ(contents.voices[0].voice.n, 777);
        EXPECT_EQ(contents.problems.size(), 1u) << firstOf(contents.problems);

        // Kept again, Dave's own file is found and replaced; forgotten, only it goes.
        keepOrFail(library, voiceOf("Dave", 778));
        EXPECT_EQ(entriesOf(library.folder()).size(), 2u);
        std::string problem;
        EXPECT_TRUE(library.forget("Dave", problem)) << problem;
        EXPECT_EQ(textOf(first), squatter);
        EXPECT_FALSE(std::filesystem::exists(second));
    }

    // When every file the name may use is taken, nothing is kept and nothing is overwritten.
    const std::string stem = first.substr(0, first.size() - 4);
    // The first file has no suffix and the others run from -2 to -16, which makes the 16 files of
    // the message. The first still holds "not a voice" from the loop's last round.
    for (int suffix = 2; suffix <= VoiceLibrary::kMaxFilesPerHash; ++suffix)
        writeText(stem + "-" + std::to_string(suffix) + ".xml", zed.text);
    std::string problem;
    EXPECT_FALSE(library.keep(voiceOf("Dave"), problem));
    EXPECT_NE(problem.find("16 files"), std::string::npos) << problem;
    EXPECT_EQ(textOf(first), "not a voice");
    EXPECT_EQ(textOf(stem + "-16.xml"), zed.text);
}

TEST(VoiceLibrary, DamagedHostileAndForeignEntriesAreSkippedOneByOne)
{
    VoiceLibrary library(folderOfThisTest());
    const std::string folder = library.folder();
    keepOrFail(library, voiceOf("Alice"));
    keepOrFail(library, voiceOf("Zed"));
    // A whole and valid voice file whose own entry is gone again; it is put under another voice's
    // file name below.
    const std::string zedCopy = fileWrittenFor(library, "Zed-copy").text;

    struct Case
    {
        std::string entry;
        const char* says; // null: the entry is passed over without a word
    };
    std::vector<Case> cases;
    // Each case takes the file name of a voice of its own, and makes that entry.
    const auto voiceFileCase = [&](const char* voice, const std::function<void(const std::string& path, const std::string& text)>& make,
                                   const char* says) {
        const auto file = fileWrittenFor(library, voice);
        make(folder + "/" + file.name, file.text);
        cases.push_back({file.name, says});
    };
    const auto replacedBy = [](const std::string& replaced) {
        // Captures the text by value because the returned function outlives this call.
        return [replaced](const std::string& path, const std::string&) { writeText(path, replaced); };
    };
    voiceFileCase("Bob", replacedBy(""), "is empty");
    voiceFileCase("Carol", [](const std::string& path, const std::string& text) { writeText(path, text.substr(0, text.size() / 2)); },
                  "damaged (not a whole XML document");
    voiceFileCase("Dave", replacedBy(std::string(70000, ' ')), "is 70000 bytes, more than the 65536");
    std::string garbage;
    // 151 is odd, so any 256 steps in a row pass through every byte value once: the same garbage
    // on each run. The second byte is 151 + 7 = 158, or 0x9E, which cannot start a UTF-8
    // character.
    for (int i = 0; i < 600; ++i)
        garbage += static_cast<char>((i * 151 + 7) % 256);
    voiceFileCase("Erin", replacedBy(garbage), "damaged (not UTF-8 text)");
    voiceFileCase("Fay", [](const std::string& path, const std::string& text) {
        writeText(path, std::regex_replace(text, std::regex("QMVelmarVoice"), "QMVelmar"));
    }, "is not a voice file (its root is <QMVelmar>)");
    voiceFileCase("Gus", [](const std::string& path, const std::string& text) {
        // Cuts off the self-closing end and opens the root instead, then nests 100 elements and
        // closes them all. The document stays well-formed, so depth alone is the reason to refuse
        // it.
        std::string nested = text.substr(0, text.rfind("/>")) + ">";
        for (int i = 0; i < 100; ++i)
            nested += "<a>";
        for (int i = 0; i < 100; ++i)
            nested += "</a>";
        writeText(path, nested + "</QMVelmarVoice>\n");
    }, "nested too deep");
    voiceFileCase("Hal", [](const std::string& path, const std::string& text) {
        // Takes the last number out of the spectrum and puts the closing quote back, which leaves
        // 24 of 25 values. This works because `rate` is written straight after the spectrum.
        writeText(path, std::regex_replace(text, std::regex(" [-0-9.]+\"\\s+rate="), "\" rate="));
    }, "a spectrum of fewer than 25 values");
    voiceFileCase("Ida", [](const std::string& path, const std::string& text) { writeText(path, withAttribute(text, "f0", "nan")); },
                  "a number that is not finite");
    voiceFileCase("Jo", [](const std::string& path, const std::string& text) { writeText(path, withAttribute(text, "rate", "inf")); },
                  "its sample rate inf is none a host runs");
    voiceFileCase("Kim", [](const std::string& path, const std::string& text) { writeText(path, withAttribute(text, "version", "2")); },
                  "format version 2");
    voiceFileCase("Lee", [](const std::string& path, const std::string& text) { writeText(path, withAttribute(text, "name", "Mic 2")); },
                  "never kept ('Mic 2' names no person)");
    voiceFileCase("Mo", replacedBy(zedCopy), "holds the voice 'Zed-copy', whose file is voice-");
    voiceFileCase("Ned", [](const std::string& path, const std::string&) { ::symlink("/etc/passwd", path.c_str()); },
                  "is a symbolic link");
    // An ordinary open of a pipe that has no writer would block, so a load that opened it that way
    // would hang here instead of failing.
    voiceFileCase("Oz", [](const std::string& path, const std::string&) { ::mkfifo(path.c_str(), 0600); },
                  "is not a regular file");
    voiceFileCase("Pat", [](const std::string& path, const std::string&) { ::mkdir(path.c_str(), 0700); }, "is a folder");
    voiceFileCase("Quin", [](const std::string& path, const std::string& text) { writeText(path, text, 0666); },
                  "can be written by group or others");
    // The second link gives Ray's file a link count of 2, and it is also an entry in its own
    // right. Its name is not one the library gives, so it gets its own line in the next case.
    voiceFileCase("Ray", [&](const std::string& path, const std::string& text) {
        writeText(path, text);
        ::link(path.c_str(), (folder + "/ray-link").c_str());
    }, "has 2 hard links");
    cases.push_back({"ray-link", "is not a voice file of this library"});
    // Giving a file to another user takes root, so this case is left out when the tests run as
    // anyone else.
    if (::geteuid() == 0)
        voiceFileCase("Sue", [](const std::string& path, const std::string& text) {
            writeText(path, text);
            ::chown(path.c_str(), kNobody, kNobody);
        }, "belongs to another user (owner uid 65534");
    writeText(folder + "/notes.txt", "my voices");
    cases.push_back({"notes.txt", "is not a voice file of this library"});
    makeFolders(folder + "/backup");
    cases.push_back({"backup", "is not a voice file of this library"});
    writeText(folder + "/.voice-0123456789abcdef-00000000deadbeef.tmp", garbage);
    cases.push_back({".voice-0123456789abcdef-00000000deadbeef.tmp", nullptr});

    const auto contents = library.load();
    ASSERT_EQ(contents.voices.size(), 2u);
    EXPECT_STREQ(contents.voices[0].voice.name, "Alice");
    EXPECT_STREQ(contents.voices[1].voice.name, "Zed");
    std::size_t lines = 0;
    for (const auto& c : cases)
    {
        // Each problem line starts with the entry's name and a colon, which is how a case finds
        // its own line whatever order the folder is listed in.
        const auto line = std::find_if(contents.problems.begin(), contents.problems.end(), [&](const std::string& problem) {
            return problem.rfind(c.entry + ": ", 0) == 0;
        });
        if (c.says == nullptr)
        {
            EXPECT_EQ(line, contents.problems.end()) << *line;
            continue;
        }
        ++lines;
        ASSERT_NE(line, contents.problems.end()) << c.entry << " is not named";
        EXPECT_NE(line->find(c.says), std::string::npos) << *line;
        EXPECT_EQ(line->substr(line->size() - 9), ", skipped") << *line;
    }
    // Together with the search above, equal counts show that each problem belongs to one of the
    // cases: nothing is reported twice, and neither good voice is complained about.
    EXPECT_EQ(contents.problems.size(), lines);
}

TEST(VoiceLibrary, AFolderFloodedWithForeignEntriesStillGivesItsVoicesAndFewLines)
{
    VoiceLibrary library(folderOfThisTest());
    keepOrFail(library, voiceOf("Alice"));
    constexpr int kJunk = 9000;
    for (int i = 0; i < kJunk; ++i)
        writeText(library.folder() + "/junk-" + std::to_string(i), "");

    const auto contents = library.load();
    ASSERT_EQ(contents.voices.size(), 1u);
    EXPECT_STREQ(contents.voices[0].voice.name, "Alice");
    // The first 64 foreign entries get a line each and one last line counts the rest: 9000 - 64 =
    // 8936. Alice must be found wherever she stands in the listing, so reaching the limit on lines
    // must not end the search.
    ASSERT_EQ(contents.problems.size(), 65u);
    EXPECT_EQ(contents.problems.back(), std::to_string(kJunk - 64) + " more entries are skipped");
}

TEST(VoiceLibrary, AtMostTheBoundOfVoicesIsRead)
{
    VoiceLibrary library(folderOfThisTest());
    // The loop runs up to and including the bound, so 1025 voices are kept. Keeping the last one
    // still succeeds; the bound applies to reading, where one voice is left out and a single line
    // says so.
    for (int i = 0; i <= VoiceLibrary::kMaxVoices; ++i)
        keepOrFail(library, voiceOf("Talker " + std::to_string(i)));
    const auto contents = library.load();
    EXPECT_EQ(contents.voices.size(), static_cast<std::size_t>(VoiceLibrary::kMaxVoices));
    ASSERT_EQ(contents.problems.size(), 1u);
    EXPECT_EQ(contents.problems[0], "More than 1024 voices are kept; the rest are skipped");
}

TEST(VoiceLibrary, ARefusedFolderIsOneProblemAndNothingIsReadOrWritten)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string& folder)> make;
        const char* says;
    };
    std::vector<Case> cases = {
        {"writable by others", [](const std::string& folder) { makeFolders(folder, 0777); },
         "can be written by group or others (owner uid"},
        {"a link to a good folder", [](const std::string& folder) {
             // The target is a proper library with Alice in it. An empty result from load
             // therefore shows that the link was refused, not that there was nothing behind it.
             VoiceLibrary elsewhere(folder + "-elsewhere");
             keepOrFail(elsewhere, voiceOf("Alice"));
             ::symlink((folder + "-elsewhere").c_str(), folder.c_str());
         }, "is a symbolic link"},
        {"a file", [](const std::string& folder) { writeText(folder, "not a folder"); }, "is not a folder"},
    };
    if (::geteuid() == 0)
        cases.push_back({"another user's", [](const std::string& folder) {
                             makeFolders(folder);
                             ::chown(folder.c_str(), kNobody, kNobody);
                         }, "belongs to another user"});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string folder = folderOfThisTest(c.what);
        // Makes the parents alone; the path itself is left free, since each case puts something
        // different there.
        makeFolders(folder.substr(0, folder.rfind('/')));
        c.make(folder);
        // Listing follows a link, so for the linked folder this records the files in its target.
        // The comparison at the end then shows that neither keep nor forget reached through it.
        const auto before = entriesOf(folder);
        VoiceLibrary library(folder);
        const auto contents = library.load();
        EXPECT_TRUE(contents.voices.empty());
        ASSERT_EQ(contents.problems.size(), 1u);
        EXPECT_NE(contents.problems[0].find(c.says), std::string::npos) << contents.problems[0];
        EXPECT_NE(contents.problems[0].find("to fix it"), std::string::npos) << contents.problems[0];
        std::string problem;
        EXPECT_FALSE(library.keep(voiceOf("Bob"), problem));
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
        // Forgetting a name that is not kept normally succeeds. In a refused folder it must fail,
        // because the library cannot say whether the voice is there.
        EXPECT_FALSE(library.forget("Alice", problem));
        EXPECT_EQ(entriesOf(folder), before);
    }
}

TEST(VoiceLibrary, AMissingFolderIsAnEmptyLibraryUntilAVoiceIsKept)
{
    VoiceLibrary library(folderOfThisTest("not/yet/voices"));
    const auto contents = library.load();
    EXPECT_TRUE(contents.voices.empty());
    EXPECT_TRUE(contents.problems.empty()) << firstOf(contents.problems);
    // Loading must not create the folder or any of its parents; only a keep does that.
    EXPECT_FALSE(std::filesystem::exists(folderOfThisTest("not")));

    keepOrFail(library, voiceOf("Alice"));
    EXPECT_EQ(modeOf(folderOfThisTest("not/yet")), 0700u);
    EXPECT_EQ(modeOf(library.folder()), 0700u);
    EXPECT_EQ(library.load().voices.size(), 1u);
}

TEST(VoiceLibrary, AFolderThatMayNotBeWrittenFailsEachChangeWithWhatToDoAndLosesNothing)
{
    // Root may write anywhere, so the folder is an ordinary user's and that user looks.
    const std::string base = folderOfThisTest("read-only");
    makeFolders(base);
    if (::geteuid() == 0)
    {
        ASSERT_EQ(::chown(base.c_str(), kNobody, kNobody), 0);
        // Walks up from the parent of `base` to the temporary folder itself. Mode 0711 lets the
        // other user pass through each level, without which `base` could not be reached even by
        // its owner.
        for (std::string reach = base.substr(0, base.rfind('/')); reach.size() >= tmpDir().size();
             reach = reach.substr(0, reach.rfind('/')))
            ASSERT_EQ(::chmod(reach.c_str(), 0711), 0);
    }
    const int status = asOrdinaryUser([&] {
        VoiceLibrary library(base + "/voices");
        Findings findings;
        std::string problem;
        findings.expect(library.keep(voiceOf("Alice"), problem), "Alice is kept first: " + problem);
        // Mode 0500 still allows listing and reading, but no entry may be created, renamed or
        // removed.
        findings.expect(::chmod(library.folder().c_str(), 0500) == 0, "the folder is made read-only");
        findings.expect(!library.keep(voiceOf("Bob"), problem), "Bob is not kept");
        findings.expectHas(problem, "'Bob' is not kept: cannot create a temporary file beside");
        findings.expectHas(problem, "Permission denied");
        findings.expectHas(problem, "mode 0500");
        findings.expectHas(problem, "to fix it, run: chmod 700");
        // Alice's own file is still writable, yet the update fails: a keep writes a new temporary
        // file in the folder and never changes the old file in place. That is why nothing is lost.
        findings.expect(!library.keep(voiceOf("Alice", 900), problem), "Alice is not updated");
        findings.expect(!library.forget("Alice", problem), "Alice is not forgotten");
        findings.expectHas(problem, "cannot remove");
        const auto contents = library.load();
        // 400 is voiceOf's default frame count, so the refused update to 900 left no trace.
        // Reading raises no problem either: a folder that cannot be written is still good to load
        // from.
        findings.expect(contents.voices.size() == 1 && contents.voices[0].voice.n == 400, "Alice is still there as she was");
        findings.expect(contents.problems.empty(), "and nothing else is wrong: " + firstOf(contents.problems));
        return findings.status();
    });
    EXPECT_EQ(status, 0);
}

TEST(VoiceLibrary, TemporaryFilesAreNeverReadAndThoseLeftByADeadWriterAreCleared)
{
    VoiceLibrary library(folderOfThisTest());
    makeFolders(library.folder());
    const std::string stale = library.folder() + "/.voice-0123456789abcdef-0000000000000001.tmp";
    const std::string fresh = library.folder() + "/.voice-0123456789abcdef-0000000000000002.tmp";
    writeText(stale, "half a vo");
    writeText(fresh, "being writ");
    // utimes takes the access time and then the modification time, in seconds and microseconds.
    // Only the stale file is moved back by 120 seconds; the fresh one keeps the time it was
    // written just now, and age is what tells the two apart.
    const timeval twoMinutesAgo[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimes(stale.c_str(), twoMinutesAgo), 0);

    const auto contents = library.load();
    EXPECT_TRUE(contents.voices.empty());
    EXPECT_TRUE(contents.problems.empty()) << firstOf(contents.problems);
    EXPECT_TRUE(std::filesystem::exists(stale)); // reading changes nothing

    // Clearing up is part of a keep, and it covers temporaries of other voices too: neither
    // planted file was made for Alice.
    keepOrFail(library, voiceOf("Alice"));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh)); // perhaps another writer's, right now
}
} // namespace
