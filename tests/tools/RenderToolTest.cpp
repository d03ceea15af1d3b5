// velmar-render end to end, run as a user runs it: whole-bus and automix renders on short
// synthetic talkers, saved state in and out, the voice library, and every bad input refused with
// one clear line and no output file left behind.
#include "engine/Parameters.h"
#include "library/VoiceLibrary.h"
#include "render/AudioFiles.h"
#include "render/RenderOptions.h"
#include "support/Signals.h"
#include "support/WrappedText.h"
#include "tools/ToolRun.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Runs the renderer as a separate process on synthetic voices and checks its status, messages,
// audio, JSON reports and saved state. The fixture writes inputs into a work folder, passes their
// full paths as arguments and reads the results back; the generated pitches are the reference for
// what a report claims to have learned. Later tests chain runs, feeding the state, voice library
// or reports of one render into the next, so an early failure there ends the test. A table of bad
// inputs covers refusals, and the library tests extend the same fixture.
constexpr double kRate = 48000.0;
constexpr int kTurnSamples = 3 * 48000; // each talker speaks for 3 s

// A synthetic voice, with its frequencies in Hz. f0 is also the pitch expectLearned looks for; the
// formants only shape the sound, so a Talker made just for checking can leave them at 0.
struct Talker
{
    const char* name;
    double f0, formant1, formant2;
};
// Different pitch and timbre: a boomy low voice, a thin high one, a harsh middle one.
const Talker kTalkers[] = {{"Alice", 190.0, 900.0, 3200.0}, {"Bob", 100.0, 300.0, 900.0}, {"Cleo", 140.0, 700.0, 3800.0}};

// Works at kRate only; writeConversation calls the generator itself because one of its files may
// need another rate.
std::vector<float> speech(const Talker& t, int samples, std::uint32_t seed)
{
    return testsignals::talker(t.f0, t.formant1, t.formant2, 0.3f, samples, kRate, seed);
}

// Text that is missing or does not parse gives a void var, and looking up a key in that gives void
// again, so a missing report shows up as failed expectations and not as a crash.
juce::var readJson(const juce::File& file)
{
    return juce::JSON::parse(file.loadFileAsString());
}

// Gives each test a work folder from SetUp; file() and path() build on it, so the tests name their
// files by short names.
class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override { work = tooltest::workFolder(); }

    juce::File file(const char* name) const { return work.getChildFile(name); }
    std::string path(const char* name) const { return file(name).getFullPathName().toStdString(); }

    tooltest::Result render(std::vector<std::string> args) const
    {
        return tooltest::run(VELMAR_RENDER_BIN, args);
    }

    /** One mic file per talker, each speaking in turn and silent while the others speak. */
    std::vector<std::string> writeConversation(double secondRate = kRate)
    {
        std::vector<std::string> args;
        const int turns = static_cast<int>(std::size(kTalkers));
        for (int t = 0; t < turns; ++t)
        {
            // Only the second talker, Bob, gets the other rate, which leaves the first microphone
            // at 48000 Hz.
            const bool other = t == 1 && secondRate != kRate;
            const double rate = other ? secondRate : kRate;
            // Counted in samples of the file's own rate, so that a turn lasts 3 s at either: at
            // 44100 Hz it is 144000 * 44100 / 48000 = 132300.
            const int turn = static_cast<int>(kTurnSamples * rate / kRate);
            // Each file spans the whole conversation, three turns or 432000 samples at 48000 Hz,
            // so the microphones line up from their first sample.
            std::vector<float> mic(static_cast<size_t>(turn * turns), 0.0f);
            auto words = testsignals::talker(kTalkers[t].f0, kTalkers[t].formant1, kTalkers[t].formant2, 0.3f,
                                             turn, rate, static_cast<std::uint32_t>(t + 3));
            // Talker t speaks from t * turn on: Bob starts at sample 144000 of a 48000 Hz file,
            // after 3 s of silence.
            std::copy(words.begin(), words.end(), mic.begin() + t * turn);
            const juce::String name = juce::String(kTalkers[t].name).toLowerCase() + ".wav";
            tooltest::writeWav(work.getChildFile(name), {mic}, rate);
            args.push_back("--mic");
            // The talker's name keeps its capital although the file name is in lower case, because
            // the report must return it exactly as given here.
            args.push_back(std::string(kTalkers[t].name) + "=" + work.getChildFile(name).getFullPathName().toStdString());
        }
        return args;
    }

    /** Checks one voice of a report: learned under its name, pitch found, moved towards target. */
    static void expectLearned(const juce::var& voice, const Talker& talker)
    {
        SCOPED_TRACE(talker.name);
        EXPECT_EQ(voice["name"].toString(), juce::String(talker.name));
        // Asks for a clear number of learned frames, so a voice that was merely listed does not
        // pass.
        EXPECT_GT(static_cast<int>(voice["framesLearned"]), 20);
        // Within a tenth of the generated pitch: 90 to 110 Hz for Bob. Mistaking the pitch for its
        // octave would fall far outside.
        EXPECT_NEAR(static_cast<double>(voice["pitchHz"]), talker.f0, talker.f0 * 0.1);
        // The four sizes fix the report's layout: one gain for each of 11 bands and three curves
        // of 25 points that can be laid over each other.
        EXPECT_EQ(voice["gainsDb"].size(), 11);
        EXPECT_EQ(voice["spectrumBeforeDb"].size(), 25);
        EXPECT_EQ(voice["spectrumAfterDb"].size(), 25);
        EXPECT_EQ(voice["targetDb"].size(), 25);
        // The EQ must take away more than a fifth of the distance to the target: from 5 dB before,
        // the result has to be under 4 dB.
        EXPECT_LT(static_cast<double>(voice["deviationAfterDb"]), 0.8 * static_cast<double>(voice["deviationBeforeDb"]));
    }

    juce::File work;
};
} // namespace

TEST_F(RenderTool, WholeBusKeepsLayoutLengthAndRateAndLearnsTheBus)
{
    // The second round writes over the first one's files, so it also renders onto an output that
    // already exists.
    for (int channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        const auto voice = speech(kTalkers[0], kTurnSamples, 5);
        // Each channel holds the same voice, so the comparison further down can use channel 0 for
        // both layouts.
        tooltest::writeWav(file("in.wav"), std::vector<std::vector<float>>(static_cast<size_t>(channels), voice), kRate);
        const auto result = render({path("in.wav"), "-o", path("out.wav"), "--report", path("report.json")});
        ASSERT_EQ(result.status, 0) << result.err;
        // The bus has no talker name, so its one voice appears as #bus, here and in the report.
        EXPECT_NE(result.out.find("#bus"), std::string::npos);
        EXPECT_NE(result.out.find("deviation"), std::string::npos);

        double rate = 0.0;
        const auto out = tooltest::readWav(file("out.wav"), rate);
        EXPECT_EQ(rate, kRate);
        ASSERT_EQ(out.getNumChannels(), channels);
        // Has to be an ASSERT, as the loop below indexes both the output and the generated voice
        // by this length.
        ASSERT_EQ(out.getNumSamples(), kTurnSamples);
        // The EQ has moved the signal, and nothing blew up.
        double difference = 0.0;
        // Adds up how far each output sample lies from the generated one; an ASSERT on a bad
        // sample ends the test at once instead of failing 144000 times.
        for (int i = 0; i < kTurnSamples; ++i)
        {
            ASSERT_TRUE(std::isfinite(out.getSample(0, i)));
            difference += std::abs(out.getSample(0, i) - voice[static_cast<size_t>(i)]);
        }
        // The mean difference per sample, so the threshold does not depend on the length.
        EXPECT_GT(difference / kTurnSamples, 1e-4);

        const auto report = readJson(file("report.json"));
        EXPECT_EQ(report["mode"].toString(), "whole-bus");
        ASSERT_EQ(report["voices"].size(), 1);
        // A Talker made on the spot: expectLearned reads only the name and f0, so the formants are
        // 0.
        expectLearned(report["voices"][0], {"#bus", kTalkers[0].f0, 0, 0});
    }
}

TEST_F(RenderTool, AutomixLearnsEachTalkerUnderItsOwnName)
{
    auto args = writeConversation();
    // Options and file names share one list; whatever does not begin with a dash is turned into a
    // path in the work folder.
    for (const char* a : {"-o", "out.wav", "--dry-out", "dry.wav", "--report", "report.json", "--spectra", "spectra.png",
                          "--picture", "window.png"})
        args.push_back(a[0] == '-' ? a : path(a));
    const auto result = render(args);
    ASSERT_EQ(result.status, 0) << result.err;

    const auto report = readJson(file("report.json"));
    EXPECT_EQ(report["mode"].toString(), "automix");
    // Stops before the loop indexes a voice that is not there.
    ASSERT_EQ(report["voices"].size(), 3);
    for (int t = 0; t < 3; ++t)
    {
        // Relies on the report listing the voices in the order of the --mic arguments.
        expectLearned(report["voices"][t], kTalkers[t]);
        EXPECT_NE(result.out.find(kTalkers[t].name), std::string::npos);
    }

    double rate = 0.0;
    // Three turns of 3 s make 432000 samples, and the dry mix must be exactly as long as the
    // processed one.
    EXPECT_EQ(tooltest::readWav(file("out.wav"), rate).getNumSamples(), 3 * kTurnSamples);
    EXPECT_EQ(tooltest::readWav(file("dry.wav"), rate).getNumSamples(), 3 * kTurnSamples);
    const auto spectra = juce::ImageFileFormat::loadFrom(file("spectra.png"));
    const auto window = juce::ImageFileFormat::loadFrom(file("window.png"));
    // The height must exceed 600 pixels, 200 for each of the three talkers.
    EXPECT_GT(spectra.getHeight(), 3 * 200); // a panel per talker
    EXPECT_TRUE(window.isValid());

    // Kept for looking at, and the tool's private table folder is gone.
    const auto artefacts = juce::File(VELMAR_TEST_ARTEFACTS);
    artefacts.createDirectory();
    file("spectra.png").copyFileTo(artefacts.getChildFile("render-spectra.png"));
    file("window.png").copyFileTo(artefacts.getChildFile("render-window.png"));
    // The scratch folder is shared, so only names with the tool's own prefix are counted.
    for (const auto& name : tooltest::filesIn(tooltest::scratch()))
        EXPECT_FALSE(name.startsWith("velmar-render")) << name;
}

TEST_F(RenderTool, MicrophonesAtAnotherRateAreResampledWithANote)
{
    // Bob's file is written at 44100 Hz, the other two stay at 48000 Hz.
    auto args = writeConversation(44100.0);
    args.insert(args.end(), {"-o", path("out.wav"), "--report", path("report.json")});
    const auto result = render(args);
    ASSERT_EQ(result.status, 0) << result.err;
    // Resampling is worth a note on stderr but is no failure, so the status above is still 0.
    EXPECT_NE(result.err.find("bob.wav' is at 44100 Hz; resampled to 48000 Hz"), std::string::npos) << result.err;
    double rate = 0.0;
    const auto out = tooltest::readWav(file("out.wav"), rate);
    EXPECT_EQ(rate, kRate);
    // Bob's 396900 samples at 44100 Hz correspond to 432000 at 48000 Hz; two samples either way
    // leave room for rounding in the resampler.
    EXPECT_NEAR(out.getNumSamples(), 3 * kTurnSamples, 2);
    // Index 1 is Bob, whose pitch and name must survive the change of rate.
    expectLearned(readJson(file("report.json"))["voices"][1], kTalkers[1]);
}

TEST_F(RenderTool, MultitrackChannelsAreNamedInOrderAndADashLeavesOneOut)
{
    // The three talkers' microphones as the channels of one file.
    auto args = writeConversation();
    std::vector<std::vector<float>> channels;
    for (const auto& talker : kTalkers)
    {
        double rate = 0.0;
        const auto mic = tooltest::readWav(file((juce::String(talker.name).toLowerCase() + ".wav").toRawUTF8()), rate);
        // Copies the samples out, since the buffer they are read from ends with this pass of the
        // loop.
        channels.emplace_back(mic.getReadPointer(0), mic.getReadPointer(0) + mic.getNumSamples());
    }
    tooltest::writeWav(file("session.wav"), channels, kRate);

    // The dash takes the place of Bob's channel, so the names still count off the channels one by
    // one: Alice is the first, Cleo the third.
    const auto named = render({"--multitrack", path("session.wav"), "--names", "Alice,-,Cleo", "-o", path("out.wav"),
                               "--report", path("named.json")});
    ASSERT_EQ(named.status, 0) << named.err;
    const auto report = readJson(file("named.json"));
    // The channel left out gets no voice at all, so Cleo moves up to index 1 in the report.
    ASSERT_EQ(report["voices"].size(), 2);
    expectLearned(report["voices"][0], kTalkers[0]);
    expectLearned(report["voices"][1], kTalkers[2]);

    // Neither -o nor --names is given: a report alone is output enough, and the channels get
    // default names.
    const auto unnamed = render({"--multitrack", path("session.wav"), "--report", path("unnamed.json")});
    ASSERT_EQ(unnamed.status, 0) << unnamed.err;
    const auto voices = readJson(file("unnamed.json"))["voices"];
    ASSERT_EQ(voices.size(), 3);
    // The default names count from 1, so t = 0 is expected as "Mic 1". The temporary string behind
    // the name pointer lives until the call has returned, which is as long as it is needed.
    for (int t = 0; t < 3; ++t)
        expectLearned(voices[t], {juce::String("Mic " + juce::String(t + 1)).toRawUTF8(), kTalkers[t].f0, 0, 0});
}

TEST_F(RenderTool, AMultitrackOfTheDemoMicrophonesRendersAsTheirFilesDo)
{
    // The demo's four FLAC microphones, decoded and written as the channels of one FLAC.
    const juce::File demo(VELMAR_DEMO_FOLDER);
    const char* const talkers[] = {"Ada", "Ben", "Cora", "Dev"};
    std::vector<std::string> micArgs;
    juce::AudioBuffer<float> session;
    double rate = 0.0;
    for (int t = 0; t < 4; ++t)
    {
        const auto mic = demo.getChildFile("mic-" + juce::String(talkers[t]).toLowerCase() + ".flac");
        velmartools::LoadedAudio loaded;
        juce::String error;
        ASSERT_TRUE(velmartools::loadAudio(mic, loaded, error)) << error;
        // The session is written as 16-bit below. Only if the sources are 16-bit too does that
        // lose nothing, and the byte comparison at the end depends on it.
        ASSERT_EQ(loaded.depth, velmartools::SampleDepth::int16);
        // The third argument keeps the channels already copied. The buffer takes each file's
        // length in turn, so all four have to be equally long, or the earlier ones would be cut or
        // gain an undefined tail.
        session.setSize(4, loaded.samples.getNumSamples(), true);
        session.copyFrom(t, 0, loaded.samples, 0, 0, loaded.samples.getNumSamples());
        // The last file's rate is used for the whole session, which requires the four to agree.
        rate = loaded.sampleRate;
        micArgs.insert(micArgs.end(), {"--mic", std::string(talkers[t]) + "=" + mic.getFullPathName().toStdString()});
    }
    juce::String error;
    ASSERT_TRUE(velmartools::writeAudio(file("session.flac"), session, rate, velmartools::SampleDepth::int16, error))
        << error;

    // Every output of both renders, each under the render's own prefix.
    const std::pair<const char*, const char*> outputs[] = {
        {"-o", "out.wav"}, {"--dry-out", "dry.wav"}, {"--report", "report.json"}, {"--state-out", "state.bin"}};
    // Takes the arguments by value and returns a longer list, so the microphone list itself stays
    // as it was.
    const auto withOutputs = [&](std::vector<std::string> args, const juce::String& prefix) {
        args.push_back("-q");
        for (const auto& [option, name] : outputs)
            args.insert(args.end(), {option, path((prefix + name).toRawUTF8())});
        return args;
    };
    // Both runs ask for the same four outputs and differ only in how the microphones are handed
    // over.
    ASSERT_EQ(render(withOutputs(micArgs, "files-")).status, 0);
    ASSERT_EQ(render(withOutputs({"--multitrack", path("session.flac"), "--names", "Ada,Ben,Cora,Dev"}, "channels-"))
                  .status,
              0);
    // Byte for byte, which covers the mix, the dry mix, the report and the learned state. It also
    // means that none of them may carry a trace of which kind of input was used.
    for (const auto& [option, name] : outputs)
    {
        SCOPED_TRACE(name);
        const auto fromFiles = file((juce::String("files-") + name).toRawUTF8());
        // Two files that are equally empty would be identical too; the size rules that out.
        EXPECT_GT(fromFiles.getSize(), 1000);
        EXPECT_TRUE(fromFiles.hasIdenticalContentTo(file((juce::String("channels-") + name).toRawUTF8())));
    }
}

// A bus whose talkers take turns, and a scripted automixer whose gains step abruptly from one to the
// next, with a channel of another group and a silent unnamed one: Velmar follows the table, names
// each voice after its channel and leaves the other group alone.
TEST_F(RenderTool, ATableScenarioIsFollowedOnTheAudioTimeline)
{
    // Joins the three turns end to end, so the speaker changes at exactly 3 s and 6 s.
    std::vector<float> bus;
    for (int t = 0; t < 3; ++t)
    {
        const auto words = speech(kTalkers[t], kTurnSamples, static_cast<std::uint32_t>(t + 3));
        bus.insert(bus.end(), words.begin(), words.end());
    }
    tooltest::writeWav(file("bus.wav"), {bus}, kRate);
    // A set line gives time, channel, group, name and gain; a gain line gives time, channel and
    // the new gain. At 3 s channel 0 drops from 0.9 to 0.04 while channel 1 rises to 0.9, and at 6
    // s channel 2 follows, in step with the turns on the bus. Channel 3 is in group B, and channel
    // 4 has neither a name nor any gain.
    file("steps.table").replaceWithText("0 set 0 A Alice 0.9\n0 set 1 A Bob 0.04\n0 set 2 A Cleo 0.04\n"
                                        "0 set 3 B Dora 0.8\n0 set 4 A \"\" 0\n"
                                        "3 gain 0 0.04\n3 gain 1 0.9\n6 gain 1 0.04\n6 gain 2 0.9\n");
    // Blocks of 96 samples last 2 ms, so the gain steps are met closely in time.
    const auto result = render({path("bus.wav"), "--table", path("steps.table"), "--block", "96", "-o",
                                path("out.wav"), "--report", path("report.json")});
    ASSERT_EQ(result.status, 0) << result.err;

    const auto report = readJson(file("report.json"));
    EXPECT_EQ(report["mode"].toString(), "table");
    // Alice, Bob and Cleo, then the silent channel under its number; Dora's group is not Velmar's.
    ASSERT_EQ(report["voices"].size(), 4);
    // Each voice must have learned its own talker's pitch. If the table ran ahead of or behind the
    // audio, a channel would learn from its neighbour's words.
    for (int t = 0; t < 3; ++t)
        expectLearned(report["voices"][t], kTalkers[t]);
    // Channels without a name are called by their number in the table, which counts from 0.
    EXPECT_EQ(report["voices"][3]["name"].toString(), "#4");
    // Its gain is 0 throughout, so none of the speech may be credited to it.
    EXPECT_EQ(static_cast<int>(report["voices"][3]["framesLearned"]), 0);
    EXPECT_EQ(result.out.find("Dora"), std::string::npos) << result.out;
}

TEST_F(RenderTool, SavedStateCarriesParametersAndVoicesIntoTheNextRender)
{
    auto args = writeConversation();
    // Saves the state without writing any audio; the state is an output in its own right.
    args.insert(args.end(), {"-q", "--param", "amount=37", "--param", "group=A", "--state-out", path("state.bin")});
    ASSERT_EQ(render(args).status, 0);

    // The parameters come back.
    tooltest::writeWav(file("short.wav"), {std::vector<float>(4800, 0.0f)}, kRate);
    // Loads the state and saves it again from a short silent render, so the value read below has
    // gone through the renderer and not merely through the first file.
    ASSERT_EQ(render({path("short.wav"), "-q", "--state-in", path("state.bin"), "--state-out", path("again.bin")}).status, 0);
    juce::MemoryBlock again;
    ASSERT_TRUE(file("again.bin").loadFileAsData(again));
    // The state is XML in JUCE's binary wrapping, which this call removes; it returns null if the
    // wrapping does not fit.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(again.getData(), static_cast<int>(again.getSize()));
    ASSERT_NE(xml, nullptr);
    auto* amount = xml->getChildByAttribute("id", "amount");
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->getDoubleAttribute("value"), 37.0);

    // The voices come back by name: the same talkers, now silent, are taken over from the state.
    ASSERT_NE(xml->getChildByName("voices"), nullptr);
    // A list of its own instead of the earlier arguments, so that the talkers' voices can come
    // from the state alone.
    std::vector<std::string> silent{"-q", "--state-in", path("state.bin"), "--report", path("restored.json")};
    for (const auto& talker : kTalkers)
    {
        const juce::String name = juce::String(talker.name) + "-silent.wav";
        // Half a second of silence, in which there is nothing to learn.
        tooltest::writeWav(work.getChildFile(name), {std::vector<float>(24000, 0.0f)}, kRate);
        silent.push_back("--mic");
        silent.push_back(std::string(talker.name) + "=" + work.getChildFile(name).getFullPathName().toStdString());
    }
    ASSERT_EQ(render(silent).status, 0);
    const auto restored = readJson(file("restored.json"));
    ASSERT_EQ(restored["voices"].size(), 3);
    for (int t = 0; t < 3; ++t)
    {
        SCOPED_TRACE(kTalkers[t].name);
        // With silent inputs, learned frames can only have come out of the saved state.
        EXPECT_GT(static_cast<int>(restored["voices"][t]["framesLearned"]), 0);
        EXPECT_NEAR(static_cast<double>(restored["voices"][t]["pitchHz"]), kTalkers[t].f0, kTalkers[t].f0 * 0.1);
    }
}

// The renderer once parsed --state-in with JUCE's XML reader to tell whether it was a state, and
// hung on the first of these; each must load or be refused at once, through the state reader.
TEST_F(RenderTool, AStateOfAnyShapeLoadsOrIsRefusedAtOnce)
{
    tooltest::writeWav(file("in.wav"), {std::vector<float>(4800, 0.0f)}, kRate);
    // Puts the text into the wrapping a state has, so the file gets past that outer layer and the
    // text itself reaches the state reader.
    const auto writeState = [this](const char* name, const std::string& text) {
        const auto block = testsupport::wrapText(text);
        file(name).replaceWithData(block.getData(), block.getSize());
    };
    // A processing instruction between pieces of text, inside an otherwise complete state.
    writeState("instruction.state", "<QMVelmar>a<?x?>b</QMVelmar>");
    // 40000 elements opened inside each other and never closed, which tries a reader that descends
    // one call per level.
    writeState("nested.state", "<QMVelmar>" + juce::String::repeatedString("<a>", 40000).toStdString());
    // The first is odd but well formed and must load; the second is incomplete and must be
    // refused.
    const std::pair<const char*, int> cases[] = {{"instruction.state", 0}, {"nested.state", 1}};
    for (const auto& [state, status] : cases)
    {
        SCOPED_TRACE(state);
        // timeout ends the program after 10 s and then returns 124, so a hang appears as a wrong
        // status instead of stopping the whole test run.
        const auto result = tooltest::run("/usr/bin/timeout", {"10", VELMAR_RENDER_BIN, path("in.wav"), "-q", "-o",
                                                               path("out.wav"), "--state-in", path(state)});
        EXPECT_EQ(result.status, status) << result.err;
        if (status != 0)
        {
            EXPECT_NE(result.err.find("is not a saved Velmar state"), std::string::npos) << result.err;
        }
    }
}

TEST_F(RenderTool, BadInputIsRefusedWithOneLineAndNoOutputFile)
{
    const auto voice = speech(kTalkers[0], 48000, 5);
    tooltest::writeWav(file("in.wav"), {voice}, kRate);
    tooltest::writeWav(file("three.wav"), {voice, voice, voice}, kRate);
    // 65 channels, one more than the 64 microphones a render takes.
    tooltest::writeWav(file("crowd.wav"), std::vector<std::vector<float>>(65, std::vector<float>(480, 0.1f)), kRate);
    // More channels than JUCE's WAV reader can name without casting past its channel types.
    tooltest::writeWav(file("wide.wav"), std::vector<std::vector<float>>(129, std::vector<float>(48, 0.1f)), kRate);
    tooltest::writeWav(file("empty.wav"), {std::vector<float>()}, kRate);
    file("text.wav").replaceWithText("this is not audio\n");
    file("garbage.state").replaceWithText("not a state either\n");
    file("plain.json").replaceWithText("{\"mode\": \"automix\", \"voices\": []}\n");
    file("folder.wav").createDirectory();
    file("bad.table").replaceWithText("0 set 0 A Ada 0.9\n1 gain 0 loud\n");
    // Listed after all inputs exist; each case is compared with it, so a leftover from any refusal
    // is caught in the case that made it.
    const auto inputs = tooltest::filesIn(work);

    struct Case
    {
        std::vector<std::string> args; // "@x" is the path of x in the work folder
        const char* message;
        int status;
    };
    // The messages are fragments, because the full text carries the work folder's path. Several
    // rows sit right at a limit: flo=39 where 40 is the lowest, 65 channels where 64 are allowed,
    // --early 0 where 1 is the least. Where an argument list has more than one thing that could be
    // said about it, the message also fixes which complaint comes out, as only one line may be
    // printed.
    const Case cases[] = {
        {{"@missing.wav", "-o", "@out.wav"}, "missing.wav': no such file", 1},
        {{"@folder.wav", "-o", "@out.wav"}, "is a folder, not an audio file", 1},
        {{"@text.wav", "-o", "@out.wav"}, "text.wav': not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file", 1},
        {{"@empty.wav", "-o", "@out.wav"}, "holds no audio (zero length)", 1},
        {{"@three.wav", "-o", "@out.wav"}, "has 3 channels; Velmar takes mono or stereo", 1},
        {{"--mic", "A=@in.wav", "--mic", "B=@missing.wav", "-o", "@out.wav"}, "missing.wav': no such file", 1},
        {{"--mic", "A=@in.wav", "--mic", "B=@empty.wav", "-o", "@out.wav"}, "zero length", 1},
        {{"@in.wav", "-o", "@out.wav", "--param", "loudness=3"}, "unknown parameter 'loudness' (known: bypass,", 1},
        {{"@in.wav", "-o", "@out.wav", "--param", "amount=150"}, "amount=150 is out of range: 0 to 100 %", 1},
        {{"@in.wav", "-o", "@out.wav", "--param", "flo=39"}, "flo=39 is out of range: 40 to 1000 Hz", 1},
        {{"@in.wav", "-o", "@out.wav", "--param", "amount=lots"}, "amount=lots is not a number", 1},
        {{"@in.wav", "-o", "@out.wav", "--param", "group=E"}, "group=E is not valid: give 0..3 or one of A, B, C, D", 1},
        {{"@in.wav", "-o", "@out.wav", "--state-in", "@garbage.state"}, "is not a saved Velmar state", 1},
        {{"@in.wav", "-o", "@in.wav/out.wav"}, "does not exist", 1},
        {{"@in.wav", "-o", "@nowhere/out.wav"}, "does not exist", 1},
        {{"@in.wav", "-o", "@out.mp3"}, "the name must end in .wav, .aiff or .flac", 1},
        {{"@in.wav", "-o", "@out.flac", "--bits", "32f"}, "as 32-bit float: only WAV holds it", 1},
        {{"@in.wav", "-o", "@out.wav", "--bits", "20"}, "--bits must be 16, 24 or 32f, got '20'", 2},
        {{"@in.wav", "-o", "@out.wav", "--report", "@folder.wav"}, "it is a folder", 1},
        {{"@in.wav", "--dry-out", "@out.wav"}, "--dry-out needs --mic or --multitrack inputs", 1},
        {{"--mic", "@in.wav", "-o", "@out.wav"}, "--mic needs NAME=FILE", 2},
        {{"--mic", "A=@in.wav", "--mic", "A=@in.wav", "-o", "@out.wav"}, "talker name 'A' is given twice", 2},
        {{"@in.wav", "--mic", "A=@in.wav", "-o", "@out.wav"}, "--multitrack FILE, not several of them", 2},
        {{"--multitrack", "@three.wav", "--mic", "A=@in.wav", "-o", "@out.wav"}, "not several of them", 2},
        {{"--multitrack", "@missing.wav", "-o", "@out.wav"}, "missing.wav': no such file", 1},
        {{"--multitrack", "@three.wav", "--names", "A,B", "-o", "@out.wav"}, "--names gives 2 names but '", 2},
        {{"--multitrack", "@crowd.wav", "-o", "@out.wav"}, "has 65 channels; at most 64 microphones", 2},
        {{"--multitrack", "@wide.wav", "-o", "@out.wav"}, "wide.wav': not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file", 1},
        {{"--multitrack", "@three.wav", "--names", "A,,B", "-o", "@out.wav"}, "--names has an empty name", 2},
        {{"--multitrack", "@three.wav", "--names", "A,-,A", "-o", "@out.wav"}, "talker name 'A' is given twice", 2},
        {{"--multitrack", "@three.wav", "--names", "-,-,-", "-o", "@out.wav"}, "leaves every channel out", 2},
        {{"@in.wav", "--names", "A", "-o", "@out.wav"}, "--names names the channels of a --multitrack file", 2},
        {{"@in.wav"}, "nothing to write", 2},
        {{"-o", "@out.wav"}, "no input", 2},
        {{"@in.wav", "-o", "@out.wav", "--block", "0"}, "--block must be a whole number", 2},
        {{"@in.wav", "-o", "@out.wav", "--param", "amount"}, "--param needs ID=VALUE", 2},
        {{"@in.wav", "-o"}, "-o needs a value", 2},
        {{"@in.wav", "-o", "@out.wav", "--loud"}, "unknown option '--loud'", 2},
        {{"@in.wav", "@three.wav", "-o", "@out.wav"}, "more than one input file ('three.wav'); use --out-dir", 2},
        {{"@in.wav", "-j", "2", "-o", "@out.wav"}, "-j runs several files of a batch at once; it needs --out-dir", 2},
        {{"--out-dir", "@outs", "@in.wav", "-j", "0"}, "-j must be a whole number from 1 to 64, got '0'", 2},
        {{"--out-dir", "@outs"}, "no input: give the files (or folders of files)", 2},
        {{"--out-dir", "@outs", "--mic", "A=@in.wav"}, "--mic, --multitrack and --table are for one render", 2},
        {{"--out-dir", "@outs", "@in.wav", "--table", "@bad.table"}, "--table are for one render", 2},
        {{"--mic", "A=@in.wav", "--table", "@bad.table", "-o", "@out.wav"}, "--table plays its scenario beside one input", 2},
        {{"@in.wav", "--table", "@bad.table", "--early", "5", "-o", "@out.wav"}, "a --table scenario says nothing", 2},
        {{"@in.wav", "--table", "@bad.table", "-o", "@out.wav"}, "bad.table': line 2: gain must be a number", 1},
        {{"@in.wav", "--table", "@missing.table", "-o", "@out.wav"}, "cannot open the table scenario '", 1},
        {{"--out-dir", "@outs", "@in.wav", "-o", "@out.wav"}, "are for a single render", 2},
        {{"--out-dir", "@outs", "@in.wav", "--report", "@r.json"}, "are for a single render", 2},
        {{"--out-dir", "@", "@in.wav"}, "into its own folder would replace it", 2},
        {{"--out-dir", "@outs", "@in.wav", "@in.wav"}, "would both be written to", 2},
        {{"--out-dir", "@outs", "@folder.wav"}, "folder.wav' holds no WAV, AIFF, FLAC, Ogg Vorbis or MP3 files", 2},
        {{"@in.wav", "-o", "@out.wav", "--library", "@lib", "--no-library"}, "give --library DIR or --no-library, not both", 2},
        {{"@in.wav", "-o", "@out.wav", "--no-library", "--keep-voices"}, "--no-library turns it off", 2},
        {{"@in.wav", "-o", "@out.wav", "--library"}, "--library needs a value", 2},
        {{"@in.wav", "-o", "@out.wav", "--early", "0"}, "--early must be a number of seconds from 1 to 60, got '0'", 2},
        {{"@in.wav", "-o", "@out.wav", "--early", "-5"}, "--early must be a number of seconds from 1 to 60", 2},
        {{"@in.wav", "-o", "@out.wav", "--early", "5s"}, "--early must be a number of seconds from 1 to 60", 2},
        {{"--compare", "@plain.json"}, "--compare needs LABEL=REPORT", 2},
        {{"--compare", "A=@plain.json"}, "--compare compares two reports; give it twice", 2},
        {{"--compare", "A=@a.json", "--compare", "B=@b.json", "--compare", "C=@c.json"}, "a third is given", 2},
        {{"--compare", "A=@a.json", "--compare", "B=@b.json", "@in.wav"}, "renders nothing; give no audio input", 2},
        {{"--compare", "A=@a.json", "--compare", "B=@b.json", "-o", "@out.wav"}, "writes only --report (JSON) and --picture", 2},
        {{"--compare", "A=@missing.json", "--compare", "B=@plain.json"}, "cannot read the report '", 1},
        {{"--compare", "A=@plain.json", "--compare", "B=@plain.json"}, "holds no early deviations (render it with --early)", 1},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> args;
        for (const auto& a : c.args)
        {
            // Replaces the @ and what follows it with a path and keeps what stands before:
            // "A=@in.wav" becomes "A=" and the full path. An @ with nothing after it gives the
            // work folder itself, which the row about a file's own folder uses.
            const auto at = a.find('@');
            args.push_back(at == std::string::npos ? a : a.substr(0, at) + path(a.substr(at + 1).c_str()));
        }
        // The arguments as written in the table, joined to name the failing case without long
        // paths.
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const auto result = render(args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // A second line, such as a usage text after the message, would fail here.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the line begins with the program's name.
        EXPECT_EQ(result.err.rfind("velmar-render: ", 0), 0u) << result.err;
        // Covers both sides: no output or temporary file was added, and no input was removed.
        EXPECT_EQ(tooltest::filesIn(work), inputs);
    }
}

TEST_F(RenderTool, AFailedRenderLeavesAnExistingOutputAsItWas)
{
    // The input itself is good, so the failure comes from the parameter alone.
    tooltest::writeWav(file("in.wav"), {speech(kTalkers[1], 48000, 5)}, kRate);
    // Plain text is enough, since the file only has to be found unchanged afterwards.
    file("out.wav").replaceWithText("the previous take");
    const auto result = render({path("in.wav"), "-o", path("out.wav"), "--param", "cut=19"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(file("out.wav").loadFileAsString(), "the previous take");
}

TEST(RenderUsage, ListsEveryParameterWithItsRangeInsideTheMargin)
{
    const auto usage = velmartools::renderUsage();
    for (const char* listed : {"bypass (0/1 or Active/Bypass)", "group (0-3 or A/B/C/D)", "amount 0-100 %",
                               "speed 1-20 s", "boost 0-18 dB", "reset (0/1 or Reset/Resetting)",
                               "flo 40-1000 Hz", "fhi 1000-20000 Hz"})
        EXPECT_TRUE(usage.contains(listed)) << listed;
    // Goes through the parameter definitions themselves, so a parameter added there without a
    // place in the usage text fails. The spaces on both sides keep a short id from matching inside
    // a longer word.
    for (const auto& definition : velmar::params::kAll)
        EXPECT_TRUE(usage.contains(juce::String(" ") + definition.id + " ")) << definition.id;
    // Checked line by line, so one long line is named by its text.
    for (const auto& line : juce::StringArray::fromLines(usage))
        EXPECT_LE(line.length(), 89) << line;
}

// The voice library from the renderer: keeping a render's talkers, recalling them in the next
// render, and what an empty, absent or damaged library does.
class RenderLibrary : public RenderTool
{
protected:
    /** The conversation with its third talker under QM Automix's default name, which names no
        person. */
    std::vector<std::string> conversationWithADefaultName()
    {
        auto args = writeConversation();
        // Replaces just the four letters before the equals sign: "Cleo=" and its path become "Mic
        // 3=" and the same path. The audio does not change.
        for (auto& arg : args)
            if (arg.rfind("Cleo=", 0) == 0)
                arg.replace(0, 4, "Mic 3");
        return args;
    }

    tooltest::Result renderWith(std::vector<std::string> args, std::initializer_list<std::string> more) const
    {
        // The list came in by value, so a test can use one conversation for several renders.
        args.insert(args.end(), more);
        return render(args);
    }

    static juce::StringArray keptNames(const juce::File& folder)
    {
        // Reads the folder through the library's own loader, so the names are those a later render
        // would find and not merely file names.
        juce::StringArray names;
        for (const auto& kept : velmar::VoiceLibrary(folder.getFullPathName().toStdString()).load().voices)
            names.add(kept.voice.name);
        return names;
    }
};

TEST_F(RenderLibrary, KeptTalkersAreRecalledAndMatchedFromTheirFirstWords)
{
    const auto args = conversationWithADefaultName();
    const auto library = file("kept-voices");
    // Asks for no audio and no report; keeping the voices is the whole purpose of this run.
    const auto first = renderWith(args, {"-q", "--library", library.getFullPathName().toStdString(), "--keep-voices"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, ""); // "Mic 3" is passed over without a word
    EXPECT_EQ(keptNames(library), juce::StringArray({"Alice", "Bob"}));
    // One file for each kept voice, and nothing besides, such as a temporary file or an entry for
    // the third talker.
    EXPECT_EQ(library.getNumberOfChildFiles(juce::File::findFiles), 2);

    const std::string folder = library.getFullPathName().toStdString();
    const auto with = renderWith(args, {"--library", folder, "--early", "2", "-o", path("with.wav"), "--report",
                                        path("with.json")});
    ASSERT_EQ(with.status, 0) << with.err;
    // The same conversation with the library switched off, as the measure for what recalling
    // gains.
    const auto without = renderWith(args, {"--no-library", "--early", "2", "-o", path("without.wav"), "--report",
                                           path("without.json")});
    ASSERT_EQ(without.status, 0) << without.err;
    // If the two mixes were equal, the recalled voices would have had no effect on the sound.
    EXPECT_FALSE(file("with.wav").hasIdenticalContentTo(file("without.wav")));

    const auto withReport = readJson(file("with.json")), withoutReport = readJson(file("without.json"));
    EXPECT_EQ(static_cast<double>(withReport["earlySeconds"]), 2.0);
    for (int t = 0; t < 3; ++t)
    {
        const auto recalled = withReport["voices"][t], learned = withoutReport["voices"][t];
        SCOPED_TRACE(recalled["name"].toString());
        // True for Alice and Bob only. The property is absent for the third talker, so a default
        // is needed to read it as false.
        EXPECT_EQ(static_cast<bool>(recalled.getProperty("fromLibrary", false)), t < 2);
        EXPECT_FALSE(learned.hasProperty("fromLibrary"));
        // How far each render's first seconds stayed from where its EQ settled.
        const double early = recalled["earlyDeviationDb"], unmatched = learned["earlyDeviationDb"];
        // Subtracts where the EQ ended up, leaving only the cost of the first seconds. If learning
        // from nothing has a gap of 4 dB, a recalled voice must stay under a quarter of it, 1 dB.
        const double recalledGap = early - static_cast<double>(recalled["deviationAfterDb"]);
        const double learnedGap = unmatched - static_cast<double>(learned["deviationAfterDb"]);
        // The third talker was not kept, so both renders learn that voice from nothing and their
        // early figures have to agree.
        if (t < 2)
            EXPECT_LT(recalledGap, 0.25 * learnedGap) << early << " dB against " << unmatched << " dB";
        else
            EXPECT_NEAR(early, unmatched, 0.01);
    }
    EXPECT_NE(with.out.find("Alice"), std::string::npos);
    EXPECT_NE(with.out.find("(started from the library)"), std::string::npos) << with.out;
    EXPECT_NE(with.out.find(", first 2 s "), std::string::npos) << with.out;

    // The two reports side by side.
    const auto compared = render({"--compare", "without=" + path("without.json"), "--compare",
                                  "with the library=" + path("with.json"), "--report", path("early.json"), "--picture",
                                  path("early.png")});
    ASSERT_EQ(compared.status, 0) << compared.err;
    EXPECT_NE(compared.out.find("first 2 s of speech"), std::string::npos) << compared.out;
    const auto early = readJson(file("early.json"));
    // All three are compared, including the talker without a kept voice.
    ASSERT_EQ(early["talkers"].size(), 3);
    EXPECT_EQ(early["labels"][1].toString(), "with the library");
    // The values stand in the order of the --compare arguments: index 1 is the render with the
    // library, index 0 the one without. They must equal the reports' own figures exactly, so the
    // comparison copies them and does not work them out again.
    EXPECT_EQ(early["talkers"][0]["earlyDeviationDb"][1], withReport["voices"][0]["earlyDeviationDb"]);
    EXPECT_EQ(early["talkers"][0]["earlyDeviationDb"][0], withoutReport["voices"][0]["earlyDeviationDb"]);
    const auto picture = juce::ImageFileFormat::loadFrom(file("early.png"));
    EXPECT_TRUE(picture.isValid());
    const auto artefacts = juce::File(VELMAR_TEST_ARTEFACTS);
    artefacts.createDirectory();
    file("early.png").copyFileTo(artefacts.getChildFile("render-early-deviation.png"));
}

TEST_F(RenderLibrary, AnEmptyOrAbsentLibraryChangesNoOutputBit)
{
    const auto args = conversationWithADefaultName();
    // The order matters: renderInto takes the mix, the report and the state by their positions 0,
    // 1 and 2.
    const auto outputs = [&](const juce::String& prefix) {
        std::vector<std::string> list;
        for (const char* name : {"out.wav", "report.json", "state.bin"})
            list.push_back(path((prefix + name).toRawUTF8()));
        return list;
    };
    // Changes only the library options and the prefix between runs, so any difference in the files
    // comes from the library. It returns the status alone.
    const auto renderInto = [&](const juce::String& prefix, std::initializer_list<std::string> library) {
        const auto out = outputs(prefix);
        auto all = args;
        all.insert(all.end(), library);
        all.insert(all.end(), {"-q", "-o", out[0], "--report", out[1], "--state-out", out[2]});
        return render(all).status;
    };
    file("empty-library").createDirectory();
    // The run with the library off is the reference for the other three.
    ASSERT_EQ(renderInto("off-", {"--no-library"}), 0);
    ASSERT_EQ(renderInto("empty-", {"--library", file("empty-library").getFullPathName().toStdString()}), 0);
    ASSERT_EQ(renderInto("missing-", {"--library", file("no-such-library").getFullPathName().toStdString()}), 0);
    ASSERT_EQ(renderInto("user-", {}), 0); // the tests' own data folder holds no kept voice
    for (const char* prefix : {"empty-", "missing-", "user-"})
        for (size_t o = 0; o < 3; ++o)
        {
            SCOPED_TRACE(outputs(prefix)[o]);
            // The report and the state are compared along with the sound, so even a mention of an
            // empty library would show.
            EXPECT_TRUE(juce::File(outputs(prefix)[o]).hasIdenticalContentTo(juce::File(outputs("off-")[o])));
        }
    EXPECT_FALSE(file("no-such-library").exists()); // reading never makes the folder
}

TEST_F(RenderLibrary, ADamagedFileIsReportedAndTheRenderGoesOn)
{
    const auto args = writeConversation();
    const auto library = file("damaged-library");
    const std::string folder = library.getFullPathName().toStdString();
    // Fills the library with three sound voices first, so that the damaged file has good
    // neighbours.
    ASSERT_EQ(renderWith(args, {"-q", "--library", folder, "--keep-voices"}).status, 0);
    // The text breaks off inside the opening tag. The name follows the pattern of a voice file, so
    // that the loader takes it up and has to deal with it.
    library.getChildFile("voice-0123456789abcdef.xml").replaceWithText("<QMVelmarVoice version=\"1\" name=");

    const auto result = renderWith(args, {"-q", "--library", folder, "-o", path("damaged.wav"), "--report",
                                          path("damaged.json")});
    ASSERT_EQ(result.status, 0) << result.err;
    // One line for the one bad file, printed even with -q, while the status above stays 0.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind("velmar-render: voice library: voice-0123456789abcdef.xml", 0), 0u) << result.err;
    const auto report = readJson(file("damaged.json"));
    // The same problem also goes into the report, for whoever reads only that.
    ASSERT_EQ(report["libraryProblems"].size(), 1);
    EXPECT_TRUE(report["libraryProblems"][0].toString().startsWith("voice-0123456789abcdef.xml"));
    for (int t = 0; t < 3; ++t)
        EXPECT_TRUE(static_cast<bool>(report["voices"][t]["fromLibrary"])) << t; // the sound files still serve
}

TEST_F(RenderLibrary, AVoiceThatCannotBeKeptIsOneLineAndNoneKeptFailsTheRender)
{
    const auto args = writeConversation();
    // A plain file stands where the folder belongs, so no voice can be written there.
    file("not-a-folder").replaceWithText("a file where the library should be\n");
    const auto result = renderWith(args, {"-q", "--library", path("not-a-folder"), "--keep-voices", "-o",
                                          path("kept-nowhere.wav")});
    // No talker was kept although that was asked for, and this makes the status 1 even with the
    // mix written.
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(file("kept-nowhere.wav").existsAsFile()); // the render itself is done
    for (const auto& talker : kTalkers)
        EXPECT_NE(result.err.find(std::string("'") + talker.name + "' is not kept in the voice library: "),
                  std::string::npos)
            << result.err;

    // A talker too brief to keep is said, and the others are kept.
    auto brief = writeConversation();
    // 2400 samples are 50 ms, far too little to learn a voice from.
    tooltest::writeWav(file("brief.wav"), {speech(kTalkers[0], 2400, 9)}, kRate);
    brief.insert(brief.end(), {"--mic", "Dana=" + path("brief.wav")});
    const auto library = file("brief-library");
    // Dana joins the three full-length talkers as a fourth microphone, so this run has both kinds.
    const auto partly = renderWith(brief, {"-q", "--library", library.getFullPathName().toStdString(), "--keep-voices"});
    // Some voices were kept, so the one that was not is only reported and the status stays 0.
    EXPECT_EQ(partly.status, 0) << partly.err;
    EXPECT_NE(partly.err.find("'Dana' is not kept in the voice library: learned for too short a time"),
              std::string::npos)
        << partly.err;
    // Reading the folder back shows that the refusal for Dana neither stopped the others nor left
    // an entry under that name.
    EXPECT_EQ(keptNames(library), juce::StringArray({"Alice", "Bob", "Cleo"}));
}
