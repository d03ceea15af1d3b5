// velmar-render --out-dir: which file goes where, and a batch run end to end, where a damaged file
// is reported and skipped while the others render exactly as they would on their own.
#include "render/Batch.h"
#include "tools/WorkFolderTest.h"

#include <gtest/gtest.h>

namespace
{
using Batch = tooltest::WorkFolderTest;

// The plan keeps the order the inputs were given in and expands a folder at its own place, with
// its files sorted by name. Only the extension decides the output's name: MP3 and Ogg turn into
// .flac, while WAV, AIFF and FLAC keep theirs, capitals included.
TEST_F(Batch, EachInputGoesToItsOwnNameAndTheFormatsNotWrittenBecomeFlac)
{
    file("episodes").createDirectory();
    // Created with b ahead of a, so the expected order shows sorting and not the order of
    // creation. The text file and the hidden WAV must drop out of the plan. None of the contents
    // is audio, so a plan that had to decode its inputs would fail here.
    for (const char* name : {"episodes/b.wav", "episodes/a.AIFF", "episodes/notes.txt", "episodes/.hidden.wav"})
        file(name).replaceWithText("x");
    velmartools::RenderOptions options;
    options.outDir = file("out");
    options.batchInputs = {file("talk.mp3"), file("show.ogg"), file("mix.flac"), file("episodes")};
    std::vector<velmartools::BatchFile> files;
    juce::String error;
    ASSERT_TRUE(velmartools::planBatch(options, files, error)) << error;
    const std::pair<const char*, const char*> expected[] = {{"talk.mp3", "out/talk.flac"},
                                                            {"show.ogg", "out/show.flac"},
                                                            {"mix.flac", "out/mix.flac"},
                                                            {"episodes/a.AIFF", "out/a.AIFF"},
                                                            {"episodes/b.wav", "out/b.wav"}};
    // Has to stop the test on a mismatch, since the loop below indexes expected by the plan's
    // size.
    ASSERT_EQ(files.size(), std::size(expected));
    for (size_t i = 0; i < files.size(); ++i)
    {
        EXPECT_EQ(files[i].input, file(expected[i].first));
        EXPECT_EQ(files[i].output, file(expected[i].second));
    }
}

TEST_F(Batch, ADamagedFileIsReportedAndSkippedWhileTheOthersRenderAsOnTheirOwn)
{
    writeTalker("ada.wav", 200.0, 3);
    writeTalker("ben.flac", 110.0, 4);
    file("broken.wav").replaceWithText("RIFF and then nothing a WAV reader can use\n");

    // The damaged file stands between the two good ones, so the run has to carry on past a failure
    // to reach ben.flac.
    const auto batch = tooltest::run(VELMAR_RENDER_BIN, {"--out-dir", path("out"), "-j", "2", path("ada.wav"),
                                                         path("broken.wav"), path("ben.flac"), "--match-loudness"});
    // One failure among three is enough for exit status 1, even though the other two were written.
    EXPECT_EQ(batch.status, 1);
    // Nothing for the damaged file, and no partial or temporary files left behind.
    EXPECT_EQ(tooltest::filesIn(file("out")), juce::StringArray({"ada.wav", "ben.flac"}));
    EXPECT_NE(batch.err.find("velmar-render: broken.wav: cannot read '" + path("broken.wav") + "'"), std::string::npos)
        << batch.err;
    // The newline ends the searched text, so broken.wav must be the last name in the list of
    // failures.
    EXPECT_NE(batch.err.find("2 of 3 files rendered into '" + path("out") + "'; failed: broken.wav\n"),
              std::string::npos)
        << batch.err;
    // The search stops at the minus sign, so the line's form is checked without pinning a measured
    // value.
    for (const char* line : {"ada.wav -> ada.wav: input -", "ben.flac -> ben.flac: input -"})
        EXPECT_NE(batch.out.find(line), std::string::npos) << batch.out;

    // Each file had an engine of its own: the same as rendering it alone.
    for (const char* name : {"ada.wav", "ben.flac"})
    {
        SCOPED_TRACE(name);
        const auto alone = file("alone").getChildFile(name);
        file("alone").createDirectory();
        // Takes --match-loudness as the batch did, because the files can only be identical if both
        // runs process alike. The assertion keeps a failed render from being compared as if it had
        // produced a file.
        ASSERT_EQ(tooltest::run(VELMAR_RENDER_BIN, {"-q", path(name), "-o", alone.getFullPathName().toStdString(),
                                                    "--match-loudness"})
                      .status,
                  0);
        EXPECT_TRUE(alone.hasIdenticalContentTo(file("out").getChildFile(name)));
    }
}

TEST_F(Batch, AllRenderedIsExitZeroWithTheCount)
{
    writeTalker("ada.wav", 200.0, 3);
    writeTalker("ben.flac", 110.0, 4);
    const auto batch = tooltest::run(VELMAR_RENDER_BIN, {"--out-dir", path("out"), path("ada.wav"), path("ben.flac")});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_NE(batch.out.find("2 of 2 files rendered"), std::string::npos) << batch.out;
    EXPECT_EQ(tooltest::filesIn(file("out")), juce::StringArray({"ada.wav", "ben.flac"}));
}

// Calls renderBatch in this process and hands it the script in place of the real renderer, so the
// crash comes at a known point of the write.
TEST_F(Batch, AFileWhoseRendererDiesMidWriteLeavesNothingBehind)
{
    // A stand-in renderer that writes the partial output and its temporary file beside it, named
    // as a real one names it while writing, and then crashes.
    const auto crashing = file("crashing-render");
    // The script relies on the output path being its fourth argument. For a partial named x.wav
    // and process id 255 the second file is .x.tmp-ff.wav in the same folder. The last arguments
    // ask for no byte order mark and plain \n line ends, as either a mark or a carriage return
    // would spoil the #! line.
    crashing.replaceWithText("#!/bin/sh\n"
                             "partial=\"$4\"; stem=$(basename \"${partial%.*}\")\n"
                             "echo half > \"$partial\"\n"
                             "echo half > \"$(dirname \"$partial\")/.${stem}.tmp-$(printf %x $$).wav\"\n"
                             "echo 'progress 50'\n"
                             "kill -SEGV $$\n",
                             false, false, "\n");
    crashing.setExecutePermission(true);
    writeTalker("ada.wav", 200.0, 3);
    file("out").createDirectory();
    // Cleaning up must remove what the dead renderer wrote and nothing else, so the folder holds a
    // file that has to survive.
    file("out/keep.txt").replaceWithText("the user's own file");

    velmartools::RenderOptions options;
    options.outDir = file("out");
    options.batchInputs = {file("ada.wav")};
    options.quiet = true;
    EXPECT_EQ(velmartools::renderBatch(options, crashing), 1);
    EXPECT_EQ(tooltest::filesIn(file("out")), juce::StringArray({"keep.txt"}));
}
} // namespace
