// velmar-render's promises about the user's audio, end to end: NaN samples neither spread nor go
// unmentioned, no output replaces an input under any name, a signal ends a render at once in any
// phase and a batch with it, and nothing is left behind by a stopped render, a batch whose output
// was closed or a file whose renderer crashed beside another one's.
#include "common/Process.h"
#include "render/Batch.h"
#include "tools/WorkFolderTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace
{
// Puts the renderer through damaged samples, clashing file names, signals, a closed output and
// crashes, mostly by running the real program; two tests call renderBatch directly, with shell
// scripts standing in for the renderer. A run is judged by its exit status, its stderr text and
// listings of what is left in the folders, so a stray file under an unexpected name is noticed
// too. The signal tests start a process, wait a fixed delay, send the signal and then allow
// kPromptly for the end. That delay must outlast the program's start, or the signal arrives before
// it is ready for one.
constexpr double kRate = 48000.0;
constexpr auto kPromptly = std::chrono::seconds(5); // far above the moment a render needs to end

class RenderSafety : public tooltest::WorkFolderTest
{
protected:
    /** A second of a talker, as a 16-bit file. */
    void writeTalker(const char* name, std::uint32_t seed = 3) const
    {
        // The qualified name is needed because this two-argument overload hides the base's
        // function; a plain call with four arguments would not compile.
        WorkFolderTest::writeTalker(name, 150.0, seed, 1.0);
    }

    /** A 32-bit float WAV, which can hold NaN and infinity. */
    void writeFloatWav(const char* name, const juce::AudioBuffer<float>& audio) const
    {
        // A FileOutputStream opens an existing file at its end, so without this a second write
        // would append to the old WAV.
        file(name).deleteFile();
        // The writer takes over the stream, and its destructor at the end of this function
        // completes the header, so the file is whole once the call returns.
        std::unique_ptr<juce::AudioFormatWriter> writer(juce::WavAudioFormat().createWriterFor(
            new juce::FileOutputStream(file(name)), kRate, static_cast<unsigned int>(audio.getNumChannels()), 32, {}, 0));
        // A failed ASSERT in a helper leaves only the helper; the calling test is marked as failed
        // but runs on.
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()));
    }

    /** A named pipe as an input: opening it waits for a writer that never comes, as a read from a
        stalled network share waits. */
    void makeStuckInput(const char* name) const { ASSERT_EQ(::mkfifo(path(name).c_str(), 0600), 0); }

    /** Starts the renderer, sends it a signal once it is under way, and waits for it to end. */
    tooltest::Result interruptAfter(std::chrono::milliseconds delay, int signal, const std::vector<std::string>& args,
                                    bool closedOutput = false) const
    {
        const auto outFile = tooltest::captureFile(".out", 900), errFile = tooltest::captureFile(".err", 900);
        const pid_t pid = tooltest::start(VELMAR_RENDER_BIN, args, outFile, errFile, closedOutput);
        // If the renderer has already finished by then, the signal changes nothing and the status
        // is its ordinary one, so a test expecting 128 plus the signal fails instead of passing by
        // luck.
        std::this_thread::sleep_for(delay);
        ::kill(pid, signal);
        return tooltest::finishWithin(pid, kPromptly, outFile, errFile);
    }

    /** Every private folder a render made in TMPDIR is gone. */
    static void expectNoPrivateFolders()
    {
        // Looks at the whole scratch folder, so a folder left by an earlier run in the same place
        // fails the check as well.
        for (const auto& name : tooltest::filesIn(tooltest::scratch()))
            EXPECT_FALSE(name.startsWith("velmar-render")) << name;
    }

};

// One second, 48000 samples, with the same voice on each channel.
juce::AudioBuffer<float> talkerBuffer(int channels, std::uint32_t seed)
{
    const auto voice = testsignals::talker(140.0, 700.0, 2600.0, 0.3f, static_cast<int>(kRate), kRate, seed);
    juce::AudioBuffer<float> audio(channels, static_cast<int>(voice.size()));
    for (int c = 0; c < channels; ++c)
        audio.copyFrom(c, 0, voice.data(), audio.getNumSamples());
    return audio;
}

/** A NaN or an infinity anywhere makes the sum of squares, and so the level, non-finite. */
bool allFinite(const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        if (!std::isfinite(audio.getRMSLevel(c, 0, audio.getNumSamples())))
            return false;
    return true;
}
} // namespace

TEST_F(RenderSafety, NonFiniteSamplesAreReadAsZeroAndTheFirstOneIsPlaced)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInfinity = std::numeric_limits<float>::infinity();
    auto stereo = talkerBuffer(2, 5);
    stereo.setSample(1, 4800, kNaN); // the first, at 0.1 s in the right channel
    // Later in time than the NaN at 4800 but in an earlier channel. A search that went through
    // channel 1 first would name this one, so the note's position shows that "first" goes by time.
    stereo.setSample(0, 7200, -kInfinity);
    stereo.setSample(1, 9600, kInfinity);
    writeFloatWav("bus.wav", stereo);
    auto mic = talkerBuffer(1, 6);
    mic.setSample(0, 4800, kNaN);
    writeFloatWav("ada.wav", mic);
    // An undamaged second microphone, so the report must list Ada's file and not this one.
    writeTalker("ben.wav", 7);

    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        const char* note;
        int count, channel;
    };
    // Channels count from 1 and samples from 0 in the note, and 4800 / 48000 gives the 0.100 s.
    // The three in the stereo file are one NaN and two infinities; both kinds go into one count.
    const Case cases[] = {
        {"a whole-bus stereo file", {path("bus.wav")},
         "bus.wav' holds 3 NaN or infinite samples, read as 0; the first in channel 2 at sample 4800 (0.100 s)", 3, 2},
        {"one microphone of a mix", {"--mic", "Ada=" + path("ada.wav"), "--mic", "Ben=" + path("ben.wav")},
         "ada.wav' holds 1 NaN or infinite samples, read as 0; the first in channel 1 at sample 4800 (0.100 s)", 1, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto args = c.args;
        // A float output can hold NaN and infinity, so a bad sample that got through would still
        // be visible in the file. The notes below are expected in spite of -q.
        args.insert(args.end(), {"-q", "--bits", "32f", "-o", path("out.wav"), "--report", path("report.json")});
        const auto result = tooltest::run(VELMAR_RENDER_BIN, args);
        // Status 3 stands for a render that was completed from a damaged input, which is why the
        // output is examined next.
        EXPECT_EQ(result.status, 3) << result.err;
        EXPECT_NE(result.err.find(c.note), std::string::npos) << result.err;

        // Nothing of the bad samples reached the output, and the mix goes on after them.
        double rate = 0.0;
        const auto out = tooltest::readWav(file("out.wav"), rate);
        // Has to be an ASSERT, since the level check below reads up to sample 48000.
        ASSERT_EQ(out.getNumSamples(), static_cast<int>(kRate));
        EXPECT_TRUE(allFinite(out));
        // The second half begins at sample 24000, well after the last bad one at 9600. A filter
        // whose memory had taken in a NaN would not recover and would fail here or just above.
        EXPECT_GT(out.getRMSLevel(0, 24000, 24000), 0.01f);

        const auto damaged = juce::JSON::parse(file("report.json").loadFileAsString())["damagedInputs"];
        ASSERT_EQ(damaged.size(), 1);
        EXPECT_EQ(static_cast<int>(damaged[0]["nonFiniteSamples"]), c.count);
        EXPECT_EQ(static_cast<int>(damaged[0]["firstNonFinite"]["channel"]), c.channel);
        EXPECT_EQ(static_cast<int>(damaged[0]["firstNonFinite"]["sample"]), 4800);
        EXPECT_EQ(static_cast<double>(damaged[0]["firstNonFinite"]["seconds"]), 0.1);
    }
}

TEST_F(RenderSafety, NoOutputMayReplaceAnInputUnderAnyName)
{
    writeTalker("in.wav");
    writeTalker("b.wav", 4);
    writeTalker("talk.flac", 5);
    file("talk.ogg").replaceWithText("stands for an Ogg file: the batch refuses before reading it");
    // Creates link.wav pointing at in.wav: the object is the target and the argument is the link.
    ASSERT_TRUE(file("in.wav").createSymbolicLink(file("link.wav"), true));
    // A hard link has no target to resolve; only the file's identity on disk tells that both names
    // are the same file.
    ASSERT_EQ(::link(path("in.wav").c_str(), path("hard.wav").c_str()), 0);
    // A link inside the work folder to the work folder itself, so an output sent there lands
    // beside the inputs.
    ASSERT_TRUE(work.createSymbolicLink(file("same-folder"), true));
    juce::MemoryBlock before;
    ASSERT_TRUE(file("in.wav").loadFileAsData(before));
    // Taken once all files and links exist, because each case must leave exactly this list behind.
    const auto names = tooltest::filesIn(work);

    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    // In the last row talk.ogg is to be written as talk.flac into the folder that holds another
    // input of that very name. No file would replace its own source there, so comparing each
    // output with its own input is not enough; it has to be compared with all the inputs of the
    // batch.
    const Case cases[] = {
        {"-o the input", {path("in.wav"), "-o", path("in.wav")}, "would replace the input"},
        {"-o a symbolic link to the input", {path("in.wav"), "-o", path("link.wav")}, "would replace the input"},
        {"-o a hard link to the input", {path("in.wav"), "-o", path("hard.wav")}, "would replace the input"},
        {"--report over a microphone",
         {"--mic", "A=" + path("in.wav"), "--mic", "B=" + path("b.wav"), "--report", path("b.wav")},
         "would replace the input"},
        {"--dry-out over the multitrack", {"--multitrack", path("in.wav"), "--dry-out", path("link.wav")},
         "would replace the input"},
        {"--out-dir a link to the input's folder", {"--out-dir", path("same-folder"), path("in.wav")},
         "into its own folder would replace it"},
        {"an Ogg's FLAC output over another input",
         {"--out-dir", path("same-folder"), path("talk.ogg"), path("talk.flac")},
         "would replace the input"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto args = c.args;
        args.push_back("-q");
        const auto result = tooltest::run(VELMAR_RENDER_BIN, args);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Exactly one newline, so the refusal is a single line with nothing after it.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(tooltest::filesIn(work), names);
        juce::MemoryBlock after;
        ASSERT_TRUE(file("in.wav").loadFileAsData(after));
        // The listing alone would miss an overwrite in place or through a link, so the input's
        // bytes are compared as well.
        EXPECT_TRUE(after == before);
    }

    // A saved state may be updated in place: it is read whole before anything is written.
    ASSERT_EQ(tooltest::run(VELMAR_RENDER_BIN, {path("in.wav"), "-q", "--state-out", path("state.bin")}).status, 0);
    const auto again = tooltest::run(VELMAR_RENDER_BIN, {path("in.wav"), "-q", "--state-in", path("state.bin"),
                                                        "--state-out", path("state.bin")});
    EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(RenderSafety, AnOutputFolderThatIsABindMountOfTheInputsIsRefused)
{
    // Mounting needs root, so for other users the test is skipped and not failed.
    if (::geteuid() != 0 || !juce::File("/usr/bin/unshare").existsAsFile())
        GTEST_SKIP() << "a bind mount needs root and unshare";
    writeTalker("in.wav");
    file("mounted").createDirectory();
    // The mount gives the same folder a second path without any link to resolve. exec lets the
    // renderer take the shell's place, so its status is the one returned, while 99 is kept for a
    // mount that did not work. The paths stand in single quotes and must not contain one.
    const auto script = "mount --bind '" + work.getFullPathName().toStdString() + "' '" + path("mounted")
                        + "' || exit 99; exec '" VELMAR_RENDER_BIN "' -q --out-dir '" + path("mounted") + "' '"
                        + path("in.wav") + "'";
    // With -m the mount lives in a namespace of its own and vanishes when the process ends, so
    // nothing has to be unmounted.
    const auto result = tooltest::run("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script});
    if (result.status == 99)
        GTEST_SKIP() << "this machine allows no private mounts: " << result.err;
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("into its own folder would replace it"), std::string::npos) << result.err;
}

TEST_F(RenderSafety, ASignalEndsARenderStuckReadingAndLeavesNothing)
{
    makeStuckInput("stuck.wav");
    // The expected status is 128 plus the signal's number: 15 for SIGTERM gives 143, 2 for SIGINT
    // gives 130 and 1 for SIGHUP gives 129.
    for (const auto& [signal, status] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}, std::pair{SIGHUP, 129}})
    {
        SCOPED_TRACE(signal);
        const auto result = interruptAfter(std::chrono::milliseconds(500), signal,
                                           {path("stuck.wav"), "-o", path("out.wav"), "--report", path("report.json")});
        EXPECT_EQ(result.status, status) << result.err;
        EXPECT_NE(result.err.find("velmar-render: stopped by SIG"), std::string::npos) << result.err;
        // The pipe serves all three rounds and must be the only thing left after each, with
        // neither an output nor a report.
        EXPECT_EQ(tooltest::filesIn(work), juce::StringArray({"stuck.wav"}));
        expectNoPrivateFolders();
    }
}

TEST_F(RenderSafety, ASignalEndsALongRenderMidWayAndLeavesNothing)
{
    // Ten minutes of a talker: seconds of work.
    writeTalker("talk.wav");
    // sox repeats the one-second file 599 times after its first pass, which makes 600 s.
    ASSERT_EQ(tooltest::run("/usr/bin/sox", {path("talk.wav"), path("long.wav"), "repeat", "599"}).status, 0);
    // One second has to fall inside the work; a render that is done sooner ends with status 0 and
    // fails the test.
    const auto result = interruptAfter(std::chrono::milliseconds(1000), SIGTERM,
                                       {path("long.wav"), "-q", "-o", path("out.flac"), "--report", path("report.json")});
    EXPECT_EQ(result.status, 143) << result.err;
    EXPECT_EQ(tooltest::filesIn(work), juce::StringArray({"long.wav", "talk.wav"}));
    expectNoPrivateFolders();
}

TEST_F(RenderSafety, ABatchStoppedBySigtermStopsEveryRenderAndLeavesNothing)
{
    makeStuckInput("a.wav");
    makeStuckInput("b.wav");
    writeTalker("c.wav");
    // With -j 2 the two pipes occupy both places, so c.wav never gets its turn, yet the summary
    // has to count it among the failed.
    const auto result = interruptAfter(std::chrono::milliseconds(800), SIGTERM,
                                       {"--out-dir", path("out"), "-j", "2", path("a.wav"), path("b.wav"), path("c.wav")});
    EXPECT_EQ(result.status, 143) << result.err;
    EXPECT_NE(result.err.find("0 of 3 files rendered into '" + path("out")
                              + "'; failed: a.wav, b.wav, c.wav; stopped by SIGTERM\n"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(tooltest::filesIn(file("out")).isEmpty()) << tooltest::filesIn(file("out")).joinIntoString(", ");
    expectNoPrivateFolders();
}

TEST_F(RenderSafety, ABatchKillsARenderThatOutlivesItsStopAndRemovesWhatItLeft)
{
    // A stand-in renderer that ignores SIGTERM, with its partial output half written.
    const auto renderer = file("stubborn-render");
    // The fourth argument is the partial output in the out folder, so the process id goes one
    // level up, where the check for an empty out folder does not see it. The ignored signal is
    // inherited by each sleep, so SIGTERM does not break the loop. The final argument asks for
    // plain newlines, as JUCE would otherwise write CR LF and the interpreter line would not work.
    renderer.replaceWithText("#!/bin/sh\n"
                             "trap '' TERM\n"
                             "echo $$ > \"$(dirname \"$4\")/../stubborn.pid\"\n"
                             "echo half > \"$4\"\n"
                             "echo 'progress 10'\n"
                             "while :; do sleep 1; done\n",
                             false, false, "\n");
    renderer.setExecutePermission(true);
    writeTalker("a.wav");
    velmartools::RenderOptions options;
    options.outDir = file("out");
    options.batchInputs = {file("a.wav")};
    options.quiet = true;

    // The batch runs in a process of its own, which the test stops as a user would.
    const pid_t batch = ::fork();
    // The child is a copy of the whole test program, so it must leave through _exit; returning
    // would run the remaining tests a second time.
    if (batch == 0)
    {
        // Has to come before the batch starts, or SIGTERM would simply kill the child and no
        // cleanup would take place.
        velmartools::watchForInterrupt();
        ::_exit(velmartools::renderBatch(options, renderer));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ::kill(batch, SIGTERM);
    // The forked child writes to the test's own output, so these names only fill the parameters.
    const auto noCapture = tooltest::captureFile(".none", 902);
    const auto result = tooltest::finishWithin(batch, kPromptly, noCapture, noCapture);
    EXPECT_EQ(result.status, 143);
    EXPECT_TRUE(tooltest::filesIn(file("out")).isEmpty()) << tooltest::filesIn(file("out")).joinIntoString(", ");
    const auto stubborn = file("stubborn.pid").loadFileAsString().getIntValue();
    // Signal 0 only asks whether the process exists. A missing pid file reads as 0, which must not
    // reach kill, where 0 means the test's own process group.
    if (stubborn > 0 && ::kill(stubborn, 0) == 0)
    {
        ADD_FAILURE() << "the stand-in renderer outlived its batch";
        ::kill(stubborn, SIGKILL);
    }
}

TEST_F(RenderSafety, ABatchWhoseOutputIsClosedRendersEveryFileAndLeavesNothing)
{
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        writeTalker(name);
    const auto outFile = tooltest::captureFile(".out", 901), errFile = tooltest::captureFile(".err", 901);
    const pid_t pid = tooltest::start(VELMAR_RENDER_BIN,
                                      {"--out-dir", path("out"), "-j", "2", path("a.wav"), path("b.wav"), path("c.wav")},
                                      outFile, errFile, true);
    // Three real renders run to their end here, so the limit is far wider than kPromptly.
    const auto result = tooltest::finishWithin(pid, std::chrono::seconds(120), outFile, errFile);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(tooltest::filesIn(file("out")), juce::StringArray({"a.wav", "b.wav", "c.wav"}));
    expectNoPrivateFolders();
}

TEST_F(RenderSafety, AFailedFilesCleanupRemovesItsOwnFilesByNameAndNoOneElses)
{
    // Stand-in renderers: the file whose name holds a wildcard crashes at once; the other writes a
    // temporary file of its own naming, and only later moves it into place.
    const auto renderer = file("stand-in-render");
    // The input whose name has a star crashes at once. The other keeps its data for 2 s in a
    // hidden temporary file named after its own output, then moves it into place. If the cleanup
    // after the crash took the star as a wildcard, it could delete that file during the sleep, the
    // move would fail and xy.wav would be absent at the end.
    renderer.replaceWithText("#!/bin/sh\n"
                             "partial=\"$4\"; folder=$(dirname \"$partial\"); stem=$(basename \"${partial%.*}\")\n"
                             "case \"$2\" in *'*'*) kill -SEGV $$ ;; esac\n"
                             "echo half > \"$folder/.${stem}_temp1f2e.wav\"\n"
                             "sleep 2\n"
                             "mv \"$folder/.${stem}_temp1f2e.wav\" \"$partial\" && echo 'done fine'\n",
                             false, false, "\n");
    renderer.setExecutePermission(true);
    velmartools::RenderOptions options;
    options.outDir = file("out");
    // Neither input exists on disk; the script looks only at the names.
    options.batchInputs = {file("x*.wav"), file("xy.wav")};
    // Both must run at once, so that the cleanup for the crashed one happens while the other is
    // still asleep.
    options.jobs = 2;
    options.quiet = true;
    EXPECT_EQ(velmartools::renderBatch(options, renderer), 1);
    EXPECT_EQ(tooltest::filesIn(file("out")), juce::StringArray({"xy.wav"}));
}

TEST_F(RenderSafety, ABatchNamesItsDamagedFilesAndItsStatusSaysSo)
{
    writeTalker("whole.wav");
    writeTalker("cut.wav", 4);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file("cut.wav").loadFileAsData(bytes));
    // Half the bytes remain while the header still announces the full length, so the file can be
    // read but is cut short.
    ASSERT_TRUE(file("cut.wav").replaceWithData(bytes.getData(), bytes.getSize() / 2));
    file("broken.wav").replaceWithText("RIFF and nothing after it");

    const auto damaged = tooltest::run(VELMAR_RENDER_BIN, {"--out-dir", path("out"), path("whole.wav"), path("cut.wav")});
    EXPECT_EQ(damaged.status, 3) << damaged.err;
    EXPECT_NE(damaged.err.find("velmar-render: cut.wav: '" + path("cut.wav") + "' is damaged: "), std::string::npos)
        << damaged.err;
    // A damaged file still counts as rendered, hence 2 of 2 beside its mention as damaged.
    EXPECT_NE(damaged.err.find("2 of 2 files rendered into '" + path("out") + "'; from damaged inputs: cut.wav\n"),
              std::string::npos)
        << damaged.err;
    EXPECT_EQ(tooltest::filesIn(file("out")), juce::StringArray({"cut.wav", "whole.wav"}));

    // A file that failed outweighs one that was damaged.
    const auto failed = tooltest::run(VELMAR_RENDER_BIN, {"--out-dir", path("again"), path("cut.wav"), path("broken.wav")});
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_NE(failed.err.find("1 of 2 files rendered into '" + path("again")
                              + "'; from damaged inputs: cut.wav; failed: broken.wav\n"),
              std::string::npos)
        << failed.err;
}
