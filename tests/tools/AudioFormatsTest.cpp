// velmar-render's file formats, end to end: every readable format goes through the bypassed
// renderer and comes out with the same samples, at the input's depth unless --bits says otherwise;
// a damaged file of each format is refused with one line.
#include "render/AudioFiles.h"
#include "support/Signals.h"
#include "tools/ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kLength = 22050;

/** A stereo talker, the right channel quieter, so channel order and level both show. The left
    one peaks near full scale: rounding faults show only in the top half. */
juce::AudioBuffer<float> stereoSpeech()
{
    auto voice = testsignals::talker(150.0, 700.0, 2500.0, 0.3f, kLength, kRate, 11);
    const float peak = juce::FloatVectorOperations::findMaximum(voice.data(), kLength);
    juce::AudioBuffer<float> audio(2, kLength);
    audio.copyFrom(0, 0, voice.data(), kLength, 0.95f / peak);
    audio.copyFrom(1, 0, voice.data(), kLength, 0.5f);
    return audio;
}

/** Writes with the tools' own format list; bits 32 is floating point where the format has it. */
void writeWith(const juce::File& file, const juce::AudioBuffer<float>& audio, int bits)
{
    file.deleteFile();
    auto* format = velmartools::audioFormats().findFormatForFileExtension(file.getFileExtension());
    ASSERT_NE(format, nullptr) << file.getFileName();
    std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(
        new juce::FileOutputStream(file), kRate, static_cast<unsigned int>(audio.getNumChannels()), bits, {}, 0));
    ASSERT_NE(writer, nullptr) << file.getFileName() << " at " << bits;
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()));
}

/** What a file holds: its samples, and its depth as the reader reports it. */
struct Decoded
{
    juce::AudioBuffer<float> samples;
    unsigned int bits = 0;
    bool floatingPoint = false;
};

Decoded decode(const juce::File& file)
{
    Decoded decoded;
    std::unique_ptr<juce::AudioFormatReader> reader(velmartools::audioFormats().createReaderFor(file));
    if (reader == nullptr)
        return decoded;
    decoded.bits = reader->bitsPerSample;
    decoded.floatingPoint = reader->usesFloatingPointData;
    decoded.samples.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&decoded.samples, 0, decoded.samples.getNumSamples(), 0, true, true);
    return decoded;
}

float largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max(largest, std::abs(a.getSample(c, i) - b.getSample(c, i)));
    return largest;
}

/** An MP3 made from a WAV by whichever encoder is installed; false when there is none. */
bool encodeMp3(const juce::File& wav, const juce::File& mp3)
{
    const auto in = wav.getFullPathName().toStdString(), out = mp3.getFullPathName().toStdString();
    for (const std::string& command : {"lame --quiet '" + in + "' '" + out + "'",
                                      "ffmpeg -loglevel error -y -i '" + in + "' '" + out + "'"})
    {
        const auto program = command.substr(0, command.find(' '));
        if (std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0)
            return tooltest::run("/bin/sh", {"-c", command}).status == 0 && mp3.existsAsFile();
    }
    return false;
}

struct FormatCase
{
    const char* label;
    const char* extension;
    int bits;              // as written (lossy formats: ignored)
    bool lossy;
    int defaultBits;       // what a WAV output keeps by default
    bool floatOut;
    bool writable;         // the renderer writes this format too
};

const FormatCase kFormats[] = {
    {"wav16", ".wav", 16, false, 16, false, true},   {"wav24", ".wav", 24, false, 24, false, true},
    {"wav32f", ".wav", 32, false, 32, true, true},   {"aiff16", ".aiff", 16, false, 16, false, true},
    {"aiff24", ".aiff", 24, false, 24, false, true}, {"flac16", ".flac", 16, false, 16, false, true},
    {"flac24", ".flac", 24, false, 24, false, true}, {"ogg", ".ogg", 32, true, 24, false, false},
    {"mp3", ".mp3", 0, true, 24, false, false},
};

void PrintTo(const FormatCase& format, std::ostream* stream)
{
    *stream << format.label;
}

class RenderFormats : public ::testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override { work = tooltest::workFolder(); }

    juce::File file(const juce::String& name) const { return work.getChildFile(name); }

    /** The input file for the case, or false (with the test skipped) when it cannot be made. */
    bool makeInput(const FormatCase& format, const juce::AudioBuffer<float>& audio, juce::File& input)
    {
        input = file(juce::String("in") + format.extension);
        if (juce::String(format.extension) != ".mp3")
        {
            writeWith(input, audio, format.bits);
            return input.existsAsFile();
        }
        writeWith(file("mp3-source.wav"), audio, 16);
        return encodeMp3(file("mp3-source.wav"), input);
    }

    tooltest::Result renderBypassed(const juce::File& input, const juce::File& output,
                                    std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> args{input.getFullPathName().toStdString(), "-q", "--param", "bypass=1", "-o",
                                      output.getFullPathName().toStdString()};
        args.insert(args.end(), extra.begin(), extra.end());
        return tooltest::run(VELMAR_RENDER_BIN, args);
    }

    juce::File work;
};
} // namespace

TEST_P(RenderFormats, RoundTripsWithTheInputsSamplesAndDepth)
{
    const auto& format = GetParam();
    const auto original = stereoSpeech();
    juce::File input;
    if (!makeInput(format, original, input))
        GTEST_SKIP() << "no MP3 encoder (lame or ffmpeg) is installed, so there is no MP3 to read";

    const auto source = decode(input);
    ASSERT_EQ(source.samples.getNumChannels(), 2);
    if (!format.lossy)
    {
        // The reader gives back what was written, to the written depth.
        ASSERT_EQ(source.samples.getNumSamples(), kLength);
        const float step = format.bits == 32 ? 1e-7f : 1.0f / static_cast<float>(1 << (format.bits - 1));
        EXPECT_LE(largestDifference(source.samples, original), step);
    }

    // By default a WAV output keeps the input's depth, and bypassed, its samples.
    const auto kept = file("kept.wav");
    const auto result = renderBypassed(input, kept);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto out = decode(kept);
    EXPECT_EQ(static_cast<int>(out.bits), format.defaultBits);
    EXPECT_EQ(out.floatingPoint, format.floatOut);
    ASSERT_EQ(out.samples.getNumChannels(), 2);
    ASSERT_EQ(out.samples.getNumSamples(), source.samples.getNumSamples());
    // Lossy inputs decode to floating point, which a 24-bit output rounds.
    const float rounding = format.lossy ? 1.0f / static_cast<float>(1 << 23) : 0.0f;
    EXPECT_LE(largestDifference(out.samples, source.samples), rounding);

    // The same format written back holds the same samples.
    if (format.writable)
    {
        const auto again = file(juce::String("again") + format.extension);
        ASSERT_EQ(renderBypassed(input, again).status, 0);
        const auto back = decode(again);
        EXPECT_EQ(back.bits, source.bits);
        ASSERT_EQ(back.samples.getNumSamples(), source.samples.getNumSamples());
        EXPECT_EQ(largestDifference(back.samples, source.samples), 0.0f);
    }
}

TEST_P(RenderFormats, BitsSetsTheOutputsDepth)
{
    const auto& format = GetParam();
    juce::File input;
    if (!makeInput(format, stereoSpeech(), input))
        GTEST_SKIP() << "no MP3 encoder (lame or ffmpeg) is installed, so there is no MP3 to read";
    struct Depth
    {
        const char* option;
        const char* extension;
        unsigned int bits;
        bool floatingPoint;
    };
    for (const auto& depth : {Depth{"16", ".flac", 16, false}, Depth{"24", ".aiff", 24, false},
                              Depth{"32f", ".wav", 32, true}})
    {
        SCOPED_TRACE(depth.option);
        const auto output = file(juce::String("out") + depth.extension);
        const auto result = renderBypassed(input, output, {"--bits", depth.option});
        ASSERT_EQ(result.status, 0) << result.err;
        const auto out = decode(output);
        EXPECT_EQ(out.bits, depth.bits);
        EXPECT_EQ(out.floatingPoint, depth.floatingPoint);
    }
}

TEST_P(RenderFormats, ADamagedFileIsRefusedWithOneLine)
{
    const auto& format = GetParam();
    const auto damaged = file(juce::String("damaged") + format.extension);
    if (juce::String(format.extension) == ".mp3")
        damaged.replaceWithText("no audio frames here, only this text\n");
    else
    {
        // A real file of the format whose header is overwritten.
        writeWith(damaged, stereoSpeech(), format.bits);
        juce::MemoryBlock bytes;
        ASSERT_TRUE(damaged.loadFileAsData(bytes));
        std::memset(bytes.getData(), 'x', 64);
        ASSERT_TRUE(damaged.replaceWithData(bytes.getData(), bytes.getSize()));
    }
    const auto before = tooltest::filesIn(work);
    const auto result = renderBypassed(damaged, file("out.wav"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "velmar-render: cannot read '" + damaged.getFullPathName().toStdString()
                              + "': not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file, or damaged\n");
    EXPECT_EQ(tooltest::filesIn(work), before);
}

INSTANTIATE_TEST_SUITE_P(EachFormat, RenderFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.label); });
