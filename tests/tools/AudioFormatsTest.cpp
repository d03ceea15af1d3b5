// velmar-render's file formats, end to end: every readable format goes through the bypassed
// renderer and comes out with the same samples, at the input's depth unless --bits says otherwise;
// a file whose header is damaged is refused with one line, and of a file cut off or damaged inside
// only the audio really in it comes out, never silence standing in for the rest.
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
juce::AudioBuffer<float> stereoSpeech(int length = kLength)
{
    auto voice = testsignals::talker(150.0, 700.0, 2500.0, 0.3f, length, kRate, 11);
    const float peak = juce::FloatVectorOperations::findMaximum(voice.data(), length);
    juce::AudioBuffer<float> audio(2, length);
    audio.copyFrom(0, 0, voice.data(), length, 0.95f / peak);
    audio.copyFrom(1, 0, voice.data(), length, 0.5f);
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

/** How many samples from the start are the same, bit for bit, in every channel. */
int samePrefix(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    const int length = std::min(a.getNumSamples(), b.getNumSamples());
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < std::min(a.getNumChannels(), b.getNumChannels()); ++c)
            if (a.getSample(c, i) != b.getSample(c, i))
                return i;
    return length;
}

/** The same from the end. */
int sameSuffix(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    const int length = std::min(a.getNumSamples(), b.getNumSamples());
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < std::min(a.getNumChannels(), b.getNumChannels()); ++c)
            if (a.getSample(c, a.getNumSamples() - 1 - i) != b.getSample(c, b.getNumSamples() - 1 - i))
                return i;
    return length;
}

juce::var readJson(const juce::File& file)
{
    return juce::JSON::parse(file.loadFileAsString());
}

/** A copy of a file with its bytes from start to end changed. */
void damage(const juce::File& from, const juce::File& to, size_t start, size_t end)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE(from.loadFileAsData(bytes));
    ASSERT_LT(end, bytes.getSize());
    for (size_t i = start; i < end; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    ASSERT_TRUE(to.replaceWithData(bytes.getData(), bytes.getSize()));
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

class FormatFiles : public ::testing::Test
{
protected:
    void SetUp() override { work = tooltest::workFolder(); }

    juce::File file(const juce::String& name) const { return work.getChildFile(name); }

    tooltest::Result renderBypassed(const juce::File& input, const juce::File& output,
                                    std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> args{input.getFullPathName().toStdString(), "-q", "--param", "bypass=1", "-o",
                                      output.getFullPathName().toStdString()};
        args.insert(args.end(), extra.begin(), extra.end());
        return tooltest::run(VELMAR_RENDER_BIN, args);
    }

    /** The bypassed render as 32-bit float, so that its samples are the decoded input's. */
    tooltest::Result renderExactly(const juce::File& input, juce::AudioBuffer<float>& samples) const
    {
        const auto result = renderBypassed(input, file("exact.wav"), {"--bits", "32f", "--report",
                                                                      file("report.json").getFullPathName().toStdString()});
        samples = decode(file("exact.wav")).samples;
        return result;
    }

    juce::File work;
};

class RenderFormats : public FormatFiles, public ::testing::WithParamInterface<FormatCase>
{
protected:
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

TEST_P(RenderFormats, OfAFileCutOffOnlyTheAudioThatIsThereComesOutAndItIsSaid)
{
    const auto& format = GetParam();
    juce::File whole;
    if (!makeInput(format, stereoSpeech(6 * kLength), whole)) // long enough for an Ogg's pages
        GTEST_SKIP() << "no MP3 encoder (lame or ffmpeg) is installed, so there is no MP3 to read";
    juce::AudioBuffer<float> original;
    ASSERT_EQ(renderExactly(whole, original).status, 0);

    // What a recorder that lost power leaves: the first part, under a header promising it all.
    juce::MemoryBlock bytes;
    ASSERT_TRUE(whole.loadFileAsData(bytes));
    const auto cut = file(juce::String("cut") + format.extension);
    const auto kept = bytes.getSize() * 2 / 5;
    ASSERT_TRUE(cut.replaceWithData(bytes.getData(), kept));

    juce::AudioBuffer<float> out;
    const auto result = renderExactly(cut, out);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("velmar-render: '" + cut.getFullPathName().toStdString() + "' is damaged: "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("rendered only the"), std::string::npos) << result.err;

    // The start of the recording, every sample its own, and nothing after it.
    ASSERT_EQ(out.getNumChannels(), 2);
    EXPECT_GT(out.getNumSamples(), 0);
    EXPECT_LT(out.getNumSamples(), original.getNumSamples() / 2);
    EXPECT_EQ(samePrefix(out, original), out.getNumSamples());
    if (!format.lossy && juce::String(format.extension) != ".flac")
    {
        // Every whole frame of samples in the bytes kept is used.
        const auto bytesPerFrame = static_cast<size_t>(2 * format.bits / 8);
        EXPECT_GE(static_cast<size_t>(out.getNumSamples()), (kept - 512) / bytesPerFrame);
    }
    const auto damaged = readJson(file("report.json"))["damagedInputs"];
    ASSERT_EQ(damaged.size(), 1);
    EXPECT_EQ(damaged[0]["file"].toString(), cut.getFullPathName());
    EXPECT_EQ(static_cast<int>(damaged[0]["samplesRead"]), out.getNumSamples());
    EXPECT_TRUE(static_cast<int>(damaged[0]["missingSamples"]) > 0 || static_cast<bool>(damaged[0]["endMissing"]));
}

INSTANTIATE_TEST_SUITE_P(EachFormat, RenderFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.label); });

namespace
{
class DamagedAudio : public FormatFiles
{
protected:
    /** Two seconds of a talker at 48 kHz, mono, with a second of digital silence in the middle. */
    static juce::AudioBuffer<float> speechWithAPause()
    {
        constexpr int kRate48 = 48000;
        auto voice = testsignals::talker(120.0, 500.0, 1800.0, 0.4f, 3 * kRate48, kRate48, 5);
        std::fill(voice.begin() + kRate48, voice.begin() + 2 * kRate48, 0.0f);
        juce::AudioBuffer<float> audio(1, static_cast<int>(voice.size()));
        audio.copyFrom(0, 0, voice.data(), audio.getNumSamples());
        return audio;
    }

    /** A file the renderer must refuse with one line, rather than crash or hang on: it gets far
        longer than a refusal takes, and is stopped after that. */
    void expectRefusedAtOnce(const juce::File& input) const
    {
        const auto outFile = tooltest::captureFile(".out", 903), errFile = tooltest::captureFile(".err", 903);
        const pid_t pid = tooltest::start(VELMAR_RENDER_BIN, {input.getFullPathName().toStdString(), "-q", "-o",
                                                              file("out.wav").getFullPathName().toStdString()},
                                          outFile, errFile);
        const auto result = tooltest::finishWithin(pid, std::chrono::seconds(20), outFile, errFile);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(result.err, "velmar-render: cannot read '" + input.getFullPathName().toStdString()
                                  + "': not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file, or damaged\n");
    }

    juce::File writeFlac(const char* name, const juce::AudioBuffer<float>& audio) const
    {
        juce::String error;
        EXPECT_TRUE(velmartools::writeAudio(file(name), audio, 48000.0, velmartools::SampleDepth::int16, error)) << error;
        return file(name);
    }
};
} // namespace

TEST_F(DamagedAudio, RealSilenceInAFlacIsKept)
{
    const auto flac = writeFlac("pause.flac", speechWithAPause());
    juce::AudioBuffer<float> out;
    const auto result = renderExactly(flac, out);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(out.getNumSamples(), 3 * 48000);
    EXPECT_TRUE(result.err.empty()) << result.err;
}

TEST_F(DamagedAudio, FlacFramesThatCannotBeDecodedAreLeftOutNotSilenced)
{
    const auto flac = writeFlac("talk.flac", speechWithAPause());
    juce::AudioBuffer<float> original;
    ASSERT_EQ(renderExactly(flac, original).status, 0);
    // A few bytes changed in the talker's last second: libFLAC reports the damage and hands over
    // silence for the frames it lost.
    const auto size = static_cast<size_t>(flac.getSize());
    damage(flac, file("damaged.flac"), size * 5 / 6, size * 5 / 6 + 40);

    juce::AudioBuffer<float> out;
    const auto result = renderExactly(file("damaged.flac"), out);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("could not be decoded; rendered only the"), std::string::npos) << result.err;
    // The recording with whole frames taken out where it was damaged: all the rest is its own.
    EXPECT_LT(out.getNumSamples(), original.getNumSamples());
    EXPECT_EQ(samePrefix(out, original) + sameSuffix(out, original), out.getNumSamples());
    EXPECT_GT(samePrefix(out, original), 2 * 48000); // the pause is the recording's own silence
    const auto damaged = readJson(file("report.json"))["damagedInputs"];
    ASSERT_EQ(damaged.size(), 1);
    EXPECT_EQ(static_cast<int>(damaged[0]["missingSamples"]), original.getNumSamples() - out.getNumSamples());
    EXPECT_GE(static_cast<int>(damaged[0]["undecodablePlaces"]), 1);
}

TEST_F(DamagedAudio, AFlacWhoseHeaderPromisesTenHoursTakesOnlyTheMemoryOfWhatItHolds)
{
    juce::AudioBuffer<float> quarter(1, 12000);
    const auto noise = testsignals::noise(0.3f, quarter.getNumSamples(), 9);
    quarter.copyFrom(0, 0, noise.data(), quarter.getNumSamples());
    const auto flac = writeFlac("short.flac", quarter);
    // STREAMINFO's 36-bit total sample count (bytes 18 to 25 hold rate, channels, depth and it).
    juce::MemoryBlock bytes;
    ASSERT_TRUE(flac.loadFileAsData(bytes));
    ASSERT_EQ(std::memcmp(bytes.getData(), "fLaC", 4), 0);
    auto* field = static_cast<juce::uint8*>(bytes.getData()) + 18;
    std::uint64_t packed = 0;
    for (int i = 0; i < 8; ++i)
        packed = (packed << 8) | field[i];
    constexpr std::uint64_t kTotalBits = (std::uint64_t{1} << 36) - 1;
    ASSERT_EQ(packed & kTotalBits, 12000u);
    packed = (packed & ~kTotalBits) | std::uint64_t{48000} * 36000;
    for (int i = 7; i >= 0; --i, packed >>= 8)
        field[i] = static_cast<juce::uint8>(packed & 0xff);
    const auto claims = file("ten-hours.flac");
    ASSERT_TRUE(claims.replaceWithData(bytes.getData(), bytes.getSize()));

    const auto result = renderBypassed(claims, file("out.wav"));
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("its header promises 36000.00 s; rendered only the 0.25 s that are there"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(decode(file("out.wav")).samples.getNumSamples(), 12000);
    EXPECT_LT(result.peakMemoryKb, 300 * 1024) << "the header's ten hours would be 6.9 GB of floats";
}

TEST_F(DamagedAudio, AnOggPageThatCannotBeDecodedIsLeftOutNotSilenced)
{
    auto* ogg = velmartools::audioFormats().findFormatForFileExtension(".ogg");
    ASSERT_NE(ogg, nullptr);
    const auto voice = testsignals::talker(180.0, 700.0, 2600.0, 0.4f, 5 * 44100, 44100.0, 6);
    juce::AudioBuffer<float> audio(1, static_cast<int>(voice.size()));
    audio.copyFrom(0, 0, voice.data(), audio.getNumSamples());
    writeWith(file("talk.ogg"), audio, 16);
    juce::AudioBuffer<float> original;
    ASSERT_EQ(renderExactly(file("talk.ogg"), original).status, 0);
    const auto size = static_cast<size_t>(file("talk.ogg").getSize());
    damage(file("talk.ogg"), file("damaged.ogg"), size / 2, size / 2 + 200);

    juce::AudioBuffer<float> out;
    const auto result = renderExactly(file("damaged.ogg"), out);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_LT(out.getNumSamples(), original.getNumSamples());
    // The recording with the damaged pages taken out; the first packet after them lacks the one
    // it overlaps, so it differs.
    constexpr int kLongestPacket = 2048;
    EXPECT_GT(samePrefix(out, original), 0);
    EXPECT_GE(samePrefix(out, original) + sameSuffix(out, original), out.getNumSamples() - kLongestPacket);
}

TEST_F(DamagedAudio, AnAiffWhoseCommonChunkJucesReaderCannotTakeIsRefused)
{
    struct Case
    {
        const char* what;
        short channels, bits;
    };
    const Case cases[] = {
        // The reader takes the frame count as it stands and divides by a frame of no bytes.
        {"0 bits per sample", 1, 0},
        // A frame larger than the reader's buffer: it reads no frame at a time, for ever.
        {"20306 bits per sample", 33, 20306},
        // A 16-bit count read as 4294967295 channels.
        {"65535 channels", -1, 16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The sound chunk first, then the common chunk: JUCE's reader checks the frames it
        // promises against the sound chunk only when the common chunk comes first.
        juce::MemoryOutputStream aiff;
        aiff.write("FORM", 4);
        aiff.writeIntBigEndian(4 + 16 + 26 + 8);
        aiff.write("AIFF", 4);
        aiff.write("SSND", 4);
        aiff.writeIntBigEndian(8);
        aiff.writeIntBigEndian(0); // offset
        aiff.writeIntBigEndian(0); // block size
        aiff.write("COMM", 4);
        aiff.writeIntBigEndian(18);
        aiff.writeShortBigEndian(c.channels);
        aiff.writeIntBigEndian(4096); // frames
        aiff.writeShortBigEndian(c.bits);
        const juce::uint8 rate[10] = {0x40, 0x0c, 0xfa, 0, 0, 0, 0, 0, 0, 0}; // 16000 as an 80-bit float
        aiff.write(rate, sizeof(rate));
        aiff.write("fill", 4);
        aiff.writeIntBigEndian(0);
        ASSERT_TRUE(file("common.aiff").replaceWithData(aiff.getData(), aiff.getDataSize()));

        expectRefusedAtOnce(file("common.aiff"));
    }
}

TEST_F(DamagedAudio, AnAiffWhoseCommentsCannotFitInTheirChunkIsRefused)
{
    // A comment chunk of two bytes that claims 65535 comments, before the samples of a sound
    // file: JUCE's reader would spend seconds taking the count as it stands.
    writeWith(file("clean.aiff"), stereoSpeech(), 16);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file("clean.aiff").loadFileAsData(bytes));
    const auto* begin = static_cast<const char*>(bytes.getData());
    const auto* end = begin + bytes.getSize();
    const char tag[] = "SSND";
    const auto samples = std::search(begin, end, tag, tag + 4) - begin;
    ASSERT_LT(samples, end - begin);
    const juce::uint8 comments[] = {'C', 'O', 'M', 'T', 0, 0, 0, 2, 0xff, 0xff};
    bytes.insert(comments, sizeof(comments), static_cast<size_t>(samples));
    auto* form = static_cast<juce::uint8*>(bytes.getData()) + 4;
    const auto size = static_cast<juce::uint32>(bytes.getSize() - 8);
    for (int i = 0; i < 4; ++i)
        form[i] = static_cast<juce::uint8>(size >> (24 - 8 * i));
    ASSERT_TRUE(file("comments.aiff").replaceWithData(bytes.getData(), bytes.getSize()));

    const auto result = renderBypassed(file("comments.aiff"), file("out.wav"));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("comments.aiff': not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file, or damaged"),
              std::string::npos)
        << result.err;
}

TEST_F(DamagedAudio, AWavWhoseLaterFormatChunkClaimsThousandsOfChannelsIsRefusedAtOnce)
{
    // JUCE's reader takes the last format chunk and builds a layout of 12034 channels one channel
    // at a time, counting the layout for each: long enough to look hung.
    juce::MemoryOutputStream wav;
    const auto format = [&wav](int channels) {
        wav.write("fmt ", 4);
        wav.writeInt(16);
        wav.writeShort(1); // PCM
        wav.writeShort(static_cast<short>(channels));
        wav.writeInt(16000);
        wav.writeInt(32000 * channels);
        wav.writeShort(static_cast<short>(2 * channels));
        wav.writeShort(16);
    };
    wav.write("RIFF", 4);
    wav.writeInt(0x7a4);
    wav.write("WAVE", 4);
    format(1);
    format(12034);
    wav.write("data", 4);
    wav.writeInt(0x6741dd60);
    wav.writeRepeatedByte(0x5a, 17);
    ASSERT_TRUE(file("wide.wav").replaceWithData(wav.getData(), wav.getDataSize()));

    expectRefusedAtOnce(file("wide.wav"));
}
