// Loudness: libebur128's integrated loudness as the renderer feeds it, the matching gain and its
// full-scale limit, and --match-loudness end to end on an excerpt of the demo conversation.
#include "render/AudioFiles.h"
#include "render/Loudness.h"
#include "support/Signals.h"
#include "tools/ToolRun.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Checks loudness measurement and matching from the inside out: first the meter against signals of
// known level, then the gain arithmetic on a table of plain numbers, then the renderer run as a
// separate process. The process tests put their inputs and outputs in one work folder, read the
// written files back and measure them with the same integratedLoudness that the first test pins
// down. When that first test fails, the loudness figures of the later ones mean little, so start
// there.
constexpr double kRate = 48000.0;

// Takes the length from the first channel, so the list must not be empty and each further channel
// needs at least as many samples, because copyFrom reads that many from each.
juce::AudioBuffer<float> channelsOf(const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> audio(static_cast<int>(channels.size()), static_cast<int>(channels[0].size()));
    for (size_t c = 0; c < channels.size(); ++c)
        audio.copyFrom(static_cast<int>(c), 0, channels[c].data(), audio.getNumSamples());
    return audio;
}

// Gives no value both when the file cannot be loaded and when its audio has no measurable
// loudness; the loader's message is dropped, so a caller learns only that there is no figure.
std::optional<double> loudnessOf(const juce::File& file)
{
    velmartools::LoadedAudio loaded;
    juce::String error;
    if (!velmartools::loadAudio(file, loaded, error))
        return std::nullopt;
    return velmartools::integratedLoudness(loaded.samples, loaded.sampleRate);
}

TEST(Loudness, MeetsTheReferenceLevelsAndGivesNoneForSilenceOrTooLittle)
{
    // EBU R128's reference: a 997 Hz sine at -23 dBFS on both channels of a stereo pair reads
    // -23 LUFS; a single channel counts once, so a mono sine reads it at -20 dBFS.
    const auto sine = [](float dbfs, double seconds) {
        return testsignals::sine(997.0, juce::Decibels::decibelsToGain(dbfs), static_cast<int>(seconds * kRate), kRate);
    };
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> audio;
        // Empty where the meter is expected to give no figure at all.
        std::optional<double> lufs;
    };
    // A sine's mean power lies 3.01 dB under its peak, so -20 dBFS on one channel comes to -23.
    // Two channels at -23 dBFS hold -26 each and their powers add, giving -23 again. A silent
    // right channel adds nothing, so the left-only row reads as the mono one. The 0.3 s row has
    // 14400 samples where one 400 ms block needs 19200.
    const Case cases[] = {
        {"stereo at -23 dBFS", channelsOf({sine(-23.0f, 5.0), sine(-23.0f, 5.0)}), -23.0},
        {"mono at -20 dBFS", channelsOf({sine(-20.0f, 5.0)}), -23.0},
        {"left only at -20 dBFS", channelsOf({sine(-20.0f, 5.0), std::vector<float>(5 * 48000, 0.0f)}), -23.0},
        {"silence", channelsOf({std::vector<float>(5 * 48000, 0.0f)}), std::nullopt},
        {"under one 400 ms block", channelsOf({sine(-20.0f, 0.3)}), std::nullopt},
        {"under the -70 LUFS gate", channelsOf({sine(-75.0f, 5.0)}), std::nullopt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto lufs = velmartools::integratedLoudness(c.audio, kRate);
        // Has to be an ASSERT: past it both optionals are known to agree, so testing one is enough
        // before reading both.
        ASSERT_EQ(lufs.has_value(), c.lufs.has_value());
        if (lufs)
        {
            EXPECT_NEAR(*lufs, *c.lufs, 0.05);
        }
    }
}

TEST(Loudness, AMatchingBoostStopsAtFullScaleOnlyWhereTheOutputWouldClip)
{
    struct Case
    {
        const char* what;
        double inputLufs, outputLufs;
        // A linear sample magnitude, where 1.0 is full scale, unlike the dB figures around it.
        float peak;
        bool withinFullScale;
        double gainDb, shortfallDb;
    };
    // The wanted gain is input minus output: -20 - (-30) = 10 dB. A peak of 0.5 leaves 20 log10(1
    // / 0.5) = 6.0206 dB of headroom, so 10 - 6.0206 = 3.9794 dB is reported as missing. A peak of
    // 1.2 is already over, yet the gain stays at 0 and does not turn into a cut, leaving the whole
    // 2 dB as shortfall. The cut of 3 dB passes unchanged although its peak of 1.5 still ends
    // above 1.
    const Case cases[] = {
        {"a cut is never held back", -20.0, -17.0, 1.5f, true, -3.0, 0.0},
        {"a boost within the headroom", -20.0, -23.0, 0.5f, true, 3.0, 0.0},
        {"a boost past full scale stops there", -20.0, -30.0, 0.5f, true, 6.0206, 3.9794},
        {"a float output takes any boost", -20.0, -30.0, 0.5f, false, 10.0, 0.0},
        {"a boost with no headroom at all", -20.0, -22.0, 1.2f, true, 0.0, 2.0},
        {"silence has nothing to clip", -20.0, -22.0, 0.0f, true, 2.0, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto match = velmartools::loudnessMatch(c.inputLufs, c.outputLufs, c.peak, c.withinFullScale);
        EXPECT_NEAR(match.gainDb, c.gainDb, 1e-3);
        EXPECT_NEAR(match.shortfallDb, c.shortfallDb, 1e-3);
    }
}

class MatchLoudness : public ::testing::Test
{
protected:
    void SetUp() override { work = tooltest::workFolder(); }

    std::string path(const char* name) const { return work.getChildFile(name).getFullPathName().toStdString(); }

    juce::File work;
};

TEST_F(MatchLoudness, TheDemosMixesComeOutAtTheSameLoudnessByOneStaticGain)
{
    // The first 20 s of the demo conversation, one FLAC per microphone as the demo has them.
    constexpr double kExcerptSeconds = 20.0;
    const juce::File demo(VELMAR_DEMO_FOLDER);
    std::vector<std::string> mics;
    for (const char* talker : {"Ada", "Ben", "Cora", "Dev"})
    {
        const auto name = "mic-" + juce::String(talker).toLowerCase() + ".flac";
        velmartools::LoadedAudio loaded;
        juce::String error;
        ASSERT_TRUE(velmartools::loadAudio(demo.getChildFile(name), loaded, error)) << error;
        // Keeps the first channel and the first 20 s. The extra space is not cleared when a buffer
        // grows this way, so the demo files must be at least that long.
        loaded.samples.setSize(1, static_cast<int>(kExcerptSeconds * loaded.sampleRate), true);
        ASSERT_TRUE(velmartools::writeAudio(work.getChildFile(name), loaded.samples, loaded.sampleRate,
                                            velmartools::SampleDepth::int16, error))
            << error;
        mics.insert(mics.end(), {"--mic", std::string(talker) + "=" + path(name.toRawUTF8())});
    }
    // Runs the same microphones with or without the option; the prefix keeps the two sets of
    // outputs apart in the shared folder.
    const auto render = [&](const char* prefix, bool match) {
        auto args = mics;
        const std::string p = prefix;
        args.insert(args.end(), {"-o", path((p + "out.wav").c_str()), "--dry-out", path((p + "dry.wav").c_str()),
                                 "--report", path((p + "report.json").c_str())});
        if (match)
            args.push_back("--match-loudness");
        return tooltest::run(VELMAR_RENDER_BIN, args);
    };
    const auto matched = render("matched-", true);
    const auto plain = render("plain-", false);
    ASSERT_EQ(matched.status, 0) << matched.err;
    ASSERT_EQ(plain.status, 0) << plain.err;

    const auto report = juce::JSON::parse(work.getChildFile("matched-report.json").loadFileAsString())["loudness"];
    const double inputLufs = report["inputLufs"], outputLufs = report["outputLufs"], gainDb = report["matchGainDb"];
    // A field absent from the report converts to 0, which this bound rejects; without it two
    // absent figures would agree with each other on the next line.
    EXPECT_LT(inputLufs, -10.0);
    EXPECT_NEAR(outputLufs, inputLufs, 0.1);
    EXPECT_NE(matched.out.find("input " + juce::String(inputLufs, 1).toStdString() + " LUFS, output "),
              std::string::npos)
        << matched.out;
    EXPECT_NE(matched.out.find("x real time"), std::string::npos) << matched.out;

    // The files as written, measured on their own: the processed mix matches the original one,
    // and it is the unmatched render moved by the reported gain and nothing else.
    const auto dry = loudnessOf(work.getChildFile("matched-dry.wav"));
    const auto out = loudnessOf(work.getChildFile("matched-out.wav"));
    const auto unmatched = loudnessOf(work.getChildFile("plain-out.wav"));
    // Guards the dereferences below, since each of the three is empty if its file was not written
    // or is silent.
    ASSERT_TRUE(dry && out && unmatched);
    EXPECT_NEAR(*out, *dry, 0.1);
    EXPECT_NEAR(*out - *unmatched, gainDb, 0.02);
    // The gain belongs to the processed mix alone, so the dry file must not change by a single
    // byte.
    EXPECT_TRUE(work.getChildFile("matched-dry.wav").hasIdenticalContentTo(work.getChildFile("plain-dry.wav")));
    const auto plainReport = juce::JSON::parse(work.getChildFile("plain-report.json").loadFileAsString())["loudness"];
    // Without the option the property is absent, not zero. An unreadable report would pass here
    // too, but then fails on the next line.
    EXPECT_TRUE(plainReport["matchGainDb"].isVoid());
    EXPECT_NEAR(static_cast<double>(plainReport["outputLufs"]), *unmatched, 0.02);
}

TEST_F(MatchLoudness, AnIntegerOutputKeepsItsPeakWithinFullScaleAndSaysHowFarShortItStayed)
{
    // A boomy talker peaking just under full scale; cutting only, the EQ makes it quieter, so
    // matching asks for a boost the peak has no room for.
    auto voice = testsignals::talker(100.0, 300.0, 900.0, 0.3f, 8 * static_cast<int>(kRate), kRate, 7);
    const float peak = juce::FloatVectorOperations::findMaximum(voice.data(), static_cast<int>(voice.size()));
    // Brings the highest sample to 0.99, about 0.09 dB below full scale.
    juce::FloatVectorOperations::multiply(voice.data(), 0.99f / peak, static_cast<int>(voice.size()));
    tooltest::writeWav(work.getChildFile("loud.wav"), {voice}, kRate);
    // Both runs get the same input and parameters, so the sample format alone decides whether the
    // boost is held back.
    const auto render = [&](const char* output, const char* bits) {
        return tooltest::run(VELMAR_RENDER_BIN, {path("loud.wav"), "-o", path(output), "--bits", bits, "--param",
                                                 "boost=0", "--param", "cut=18", "--match-loudness"});
    };
    const auto integer = render("int.wav", "24");
    const auto floating = render("float.wav", "32f");
    // Falling short of the match is a warning on stderr and not a failure, so the status stays 0.
    ASSERT_EQ(integer.status, 0) << integer.err;
    ASSERT_EQ(floating.status, 0) << floating.err;
    EXPECT_NE(integer.err.find("the loudness match stops "), std::string::npos) << integer.err;
    EXPECT_EQ(floating.err.find("the loudness match stops "), std::string::npos) << floating.err;

    double rate = 0.0;
    const auto held = tooltest::readWav(work.getChildFile("int.wav"), rate);
    const auto free = tooltest::readWav(work.getChildFile("float.wav"), rate);
    EXPECT_LE(held.getMagnitude(0, held.getNumSamples()), 1.0f);
    // Shows that the full boost really does pass full scale here; otherwise the limit checked on
    // the integer file would prove nothing.
    EXPECT_GT(free.getMagnitude(0, free.getNumSamples()), 1.0f);
    const auto input = loudnessOf(work.getChildFile("loud.wav"));
    ASSERT_TRUE(input);
    EXPECT_NEAR(*velmartools::integratedLoudness(free, kRate), *input, 0.1);
}
} // namespace
