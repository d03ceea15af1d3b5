// Whole-file audio reading (WAV, AIFF, FLAC, Ogg Vorbis, MP3) of what is really there, resampling
// and all-or-nothing output files.
#include "render/AudioFiles.h"

#include "codecs/AudioCodecs.h"
#include "common/Process.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmartools
{
namespace
{
constexpr int kBitsPerByte = 8;
constexpr int kBits16 = 16;
constexpr int kBits24 = 24;
constexpr int kBits32 = 32;
// The zeros resample() adds behind the audio, so that the last outputs are interpolated from
// silence and not from memory past the buffer.
constexpr int kInterpolatorTail = 8; // Lagrange reads a few samples ahead of its position
// JUCE buffers count samples in an int. Stopping 8 short of its largest value, at 2147483639
// samples per channel, lets resample() add its tail without overflowing.
constexpr std::int64_t kMaxSamples = std::numeric_limits<int>::max() - kInterpolatorTail;

juce::String quoted(const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

int bitsOf(SampleDepth depth)
{
    return depth == SampleDepth::int16 ? kBits16 : depth == SampleDepth::int24 ? kBits24 : kBits32;
}

/** The output depth that keeps everything a file holds: 8-bit and 16-bit files give 16, deeper
    integers up to 24 give 24, 32-bit and floating-point files give 32-bit float. */
SampleDepth depthOf(const DecoderFacts& facts)
{
    // Tested first because a lossy stream has no depth of its own, so whatever else its decoder
    // reports must not decide.
    if (facts.lossy)
        return SampleDepth::int24;
    if (facts.floatingPoint || facts.bitsPerSample > static_cast<unsigned int>(kBits24))
        return SampleDepth::float32;
    // The tests are "more than", so odd depths go up to the next one: 8 bits give int16, 20 bits
    // give int24, and 32-bit integers have already left as float32.
    return facts.bitsPerSample > static_cast<unsigned int>(kBits16) ? SampleDepth::int24 : SampleDepth::int16;
}

juce::String secondsText(std::int64_t frames, double sampleRate)
{
    return juce::String(static_cast<double>(frames) / sampleRate, 2) + " s";
}

// Compares bit counts only, so float32 is asked for as 32: a format that lists 32 bits is taken to
// hold it.
bool holdsDepth(juce::AudioFormat& format, SampleDepth depth)
{
    return format.getPossibleBitDepths().contains(bitsOf(depth));
}

/** Integer samples rounded to the nearest step of the depth. JUCE's own conversion scales by
    2^31 - 1 and then drops the low bits, which takes one step off every sample in the top half of
    the scale, so a file read and written back at its own depth would not come back unchanged. */
bool writeRounded(juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio, int bits)
{
    constexpr int kChunk = 4096;
    const int channels = audio.getNumChannels();
    // Full scale as a number of steps: 32768 for 16 bits. At that depth 0.5 becomes step 16384,
    // and shift is 16.
    const double scale = std::ldexp(1.0, bits - 1);
    const int shift = kBits32 - bits; // the writers take samples in the top bits of an int
    std::vector<std::vector<int>> chunk(static_cast<size_t>(channels), std::vector<int>(kChunk));
    // One pointer more than there are channels: JUCE's write() takes a list that ends in a null
    // pointer, and this last entry is never overwritten.
    std::vector<const int*> pointers(static_cast<size_t>(channels) + 1, nullptr);
    for (int start = 0; start < audio.getNumSamples(); start += kChunk)
    {
        const int n = std::min(kChunk, audio.getNumSamples() - start);
        for (int c = 0; c < channels; ++c)
        {
            const float* in = audio.getReadPointer(c, start);
            auto& out = chunk[static_cast<size_t>(c)];
            for (int i = 0; i < n; ++i)
            {
                // NaN cannot be clamped or cast to an int meaningfully, so it is written as
                // silence, and so are the infinities. The product is a double, which keeps a
                // float's full precision until the rounding.
                const double sample = std::isfinite(in[i]) ? in[i] * scale : 0.0;
                // The positive side has one step fewer than the negative. At 16 bits, 1.0 rounds
                // to 32768 and is held at 32767, while -1.0 stays at -32768; without the clamp a
                // full-scale peak would wrap round to the negative end.
                const auto step = static_cast<int>(std::clamp(std::round(sample), -scale, scale - 1.0));
                // Shifted as unsigned because a left shift of a negative int is not defined in
                // every C++ standard. At 16 bits, step -1 becomes 0xFFFF0000, which is -65536.
                out[static_cast<size_t>(i)] = static_cast<int>(static_cast<unsigned int>(step) << shift);
            }
            pointers[static_cast<size_t>(c)] = out.data();
        }
        if (!writer.write(pointers.data(), n))
            return false;
    }
    return true;
}

/** A failing disk does not always make the writer fail: a PCM file must hold all its samples,
    and a compressed one must read back as the full length. */
bool isComplete(juce::AudioFormat& format, const juce::File& written, const juce::AudioBuffer<float>& audio,
                SampleDepth depth)
{
    // The header comes on top of the samples, hence "at least". 1000 stereo frames at 24 bits need
    // 1000 * 2 * 3 = 6000 bytes. The frame count is widened first so that a long file does not
    // overflow an int.
    if (!format.isCompressed())
        return written.getSize() >= static_cast<juce::int64>(audio.getNumSamples()) * audio.getNumChannels()
                                        * (bitsOf(depth) / kBitsPerByte);
    // A compressed size cannot be predicted, so the file is opened again and its length and
    // channels are compared. The reader takes over the stream; the flag has it deleted when no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(new juce::FileInputStream(written), true));
    return reader != nullptr && reader->lengthInSamples == audio.getNumSamples()
           && static_cast<int>(reader->numChannels) == audio.getNumChannels();
}
} // namespace

juce::AudioFormatManager& audioFormats()
{
    static juce::AudioFormatManager manager;
    // The manager lives as long as the process, so the formats are registered on the first call
    // alone; registering them again would list each one twice.
    if (manager.getNumKnownFormats() == 0)
    {
        manager.registerBasicFormats();
        registerCompressedFormats(manager);
    }
    return manager;
}

// Only the exact spellings count: "32", "32F" or "16 " give no depth. sampleDepthText() is the
// inverse.
std::optional<SampleDepth> parseSampleDepth(const juce::String& text)
{
    if (text == "16")
        return SampleDepth::int16;
    if (text == "24")
        return SampleDepth::int24;
    if (text == "32f")
        return SampleDepth::float32;
    return std::nullopt;
}

juce::String sampleDepthText(SampleDepth depth)
{
    return depth == SampleDepth::float32 ? "32f" : juce::String(bitsOf(depth));
}

// On failure the error is set, but samples and report may already be filled, so a caller must not
// use the audio then. The rate and depth are set only on success.
bool loadAudio(const juce::File& file, LoadedAudio& audio, juce::String& error)
{
    // A folder also fails existsAsFile(), so it is told apart first; otherwise it would be
    // reported as missing.
    if (file.isDirectory())
    {
        error = quoted(file) + " is a folder, not an audio file";
        return false;
    }
    if (!file.existsAsFile())
    {
        error = "cannot open " + quoted(file) + ": no such file";
        return false;
    }
    auto stream = std::make_unique<juce::FileInputStream>(file);
    if (!stream->openedOk())
    {
        error = "cannot open " + quoted(file) + ": " + stream->getStatus().getErrorMessage();
        return false;
    }
    const auto decoder = openAudioDecoder(std::move(stream), file.getFileExtension());
    if (decoder == nullptr)
    {
        error = "cannot read " + quoted(file) + ": not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file, or damaged";
        return false;
    }
    const auto& facts = decoder->facts();
    // A false result is reported as too long and nothing else. Damage does not fail here: it goes
    // into the report, for damageNotes() to put into words.
    if (!readWhole(*decoder, audio.samples, audio.report, kMaxSamples))
    {
        error = quoted(file) + " is too long: more than " + juce::String(kMaxSamples) + " samples per channel";
        return false;
    }
    if (audio.samples.getNumSamples() == 0)
    {
        // The promised length is read only after cutShort() says yes, since claimedFrames may hold
        // no value.
        error = audio.report.cutShort() ? quoted(file) + " holds no audio: its header promises "
                                              + secondsText(*audio.report.claimedFrames, facts.sampleRate)
                                              + ", and none of it is there"
                                        : quoted(file) + " holds no audio (zero length)";
        return false;
    }
    audio.sampleRate = facts.sampleRate;
    audio.depth = depthOf(facts);
    return true;
}

// Gives no note for a whole file and at most two: one for missing audio, one for non-finite
// samples. The input's sample rate must be set, because frames are divided by it.
juce::StringArray damageNotes(const DamagedInput& input)
{
    const auto& report = input.report;
    const auto seconds = [&](std::int64_t frames) { return secondsText(frames, input.sampleRate); };
    juce::StringArray notes;
    // The stream ends early but no frames can be counted as missing, so the note gives no amount.
    // Anything countable goes to the next branch, where the early end is one reason among others.
    if (report.endMissing && report.missingFrames() == 0 && report.damagedPlaces == 0)
        notes.add(quoted(input.file) + " is damaged: it stops before the end of its stream (how much is missing is "
                  "not known); rendered only the " + seconds(report.framesRead) + " that are there");
    else if (const auto missing = report.missingFrames(); missing > 0 || report.damagedPlaces > 0)
    {
        // The reasons that apply are joined with "and". With 220500 frames missing at 44100 Hz the
        // note says "5.00 s (220500 samples) missing".
        juce::StringArray why;
        if (report.cutShort())
            why.add("its header promises " + seconds(*report.claimedFrames));
        if (report.damagedPlaces > 0)
            why.add(juce::String(report.damagedPlaces) + (report.damagedPlaces == 1 ? " place" : " places")
                    + " could not be decoded");
        if (report.endMissing)
            why.add("it stops before the end of its stream");
        notes.add(quoted(input.file) + " is damaged: " + seconds(missing) + " (" + juce::String(missing)
                  + " samples) missing, " + why.joinIntoString(" and ") + "; rendered only the "
                  + seconds(report.framesRead) + " that are there");
    }
    // Independent of the damage above. The channel is counted from 1 for the reader, the sample
    // from 0: frame 22050 at 44100 Hz is shown as sample 22050 (0.500 s).
    if (report.nonFiniteSamples > 0)
        notes.add(quoted(input.file) + " holds " + juce::String(report.nonFiniteSamples)
                  + " NaN or infinite samples, read as 0; the first in channel "
                  + juce::String(report.firstNonFiniteChannel + 1) + " at sample "
                  + juce::String(report.firstNonFiniteFrame) + " ("
                  + juce::String(static_cast<double>(report.firstNonFiniteFrame) / input.sampleRate, 3) + " s)");
    return notes;
}

juce::AudioBuffer<float> toMono(juce::AudioBuffer<float> audio)
{
    // Long microphones are tens of megabytes; copying one costs more than mixing it.
    if (audio.getNumChannels() == 1)
        return audio;
    juce::AudioBuffer<float> mono(1, audio.getNumSamples());
    // addFrom() adds to what is there, and a new buffer's contents are undefined.
    mono.clear();
    // An average cannot exceed the loudest channel: 0.8 and 0.4 at weight 0.5 give 0.6. The lower
    // bound of 1 avoids dividing by zero for a buffer without channels, which gives silence.
    const float weight = 1.0f / static_cast<float>(juce::jmax(1, audio.getNumChannels()));
    for (int c = 0; c < audio.getNumChannels(); ++c)
        mono.addFrom(0, 0, audio, c, 0, audio.getNumSamples(), weight);
    return mono;
}

juce::AudioBuffer<float> resample(const juce::AudioBuffer<float>& audio, double fromRate, double toRate)
{
    const double ratio = fromRate / toRate; // input samples per output sample
    const int inLength = audio.getNumSamples();
    // Rounded up so that a last partial step still gets a sample: 5 samples from 96000 to 48000 Hz
    // have a ratio of 2 and give ceil(2.5) = 3.
    const int outLength = static_cast<int>(std::ceil(inLength / ratio));
    juce::AudioBuffer<float> padded(audio.getNumChannels(), inLength + kInterpolatorTail);
    padded.clear();
    juce::AudioBuffer<float> out(audio.getNumChannels(), outLength);
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        padded.copyFrom(c, 0, audio, c, 0, inLength);
        // A new one for each channel, because it remembers the last samples it was fed and would
        // carry one channel's end into the next one's start.
        juce::LagrangeInterpolator interpolator;
        interpolator.process(ratio, padded.getReadPointer(c), out.getWritePointer(c), outLength);
    }
    return out;
}

// The error must be empty on entry: the result is whether it still is, so an old message would
// count as a failure. It is the folder that must be writable, since writeAtomically() creates a
// file there and renames it.
bool checkOutputPath(const juce::File& target, juce::String& error)
{
    const auto folder = target.getParentDirectory();
    if (target.isDirectory())
        error = "cannot write " + quoted(target) + ": it is a folder";
    else if (!folder.isDirectory())
        error = "cannot write " + quoted(target) + ": the folder " + quoted(folder) + " does not exist";
    else if (!folder.hasWriteAccess())
        error = "cannot write " + quoted(target) + ": the folder is not writable";
    return error.isEmpty();
}

std::optional<std::pair<dev_t, ino_t>> fileIdentity(const juce::File& file)
{
    struct stat status = {};
    // stat() follows symbolic links, so a link gives its target's identity. Any failure, such as a
    // dangling link, counts as no file.
    if (::stat(file.getFullPathName().toRawUTF8(), &status) != 0)
        return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

bool isSameFile(const juce::File& a, const juce::File& b)
{
    const auto identity = fileIdentity(a);
    // Without the first test two missing files would compare equal, as two empty optionals do.
    return identity && identity == fileIdentity(b);
}

// The same folder keeps both names on one file system, which rename() needs, and the extension
// stays last. Process 255 writing take.wav uses ".take.tmp-ff.wav": the number is in hexadecimal.
juce::File temporaryFileFor(const juce::File& target, pid_t process)
{
    return target.getSiblingFile("." + target.getFileNameWithoutExtension() + ".tmp-"
                                 + juce::String::toHexString(static_cast<juce::int64>(process))
                                 + target.getFileExtension());
}

bool writeAtomically(const juce::File& target, const std::function<bool(const juce::File& temporary)>& write,
                     juce::String& error)
{
    const auto temporary = temporaryFileFor(target, ::getpid());
    // Set up before anything is written and kept until the function returns, so that it covers the
    // whole life of the temporary file.
    const RemoveOnInterrupt unfinished(temporary);
    temporary.deleteFile(); // one left by a process of the same number that died
    if (!write(temporary))
    {
        temporary.deleteFile();
        error = "could not write " + quoted(target) + " (disk full or not writable?)";
        return false;
    }
    // rename() replaces an existing target in one step, so a reader sees either the old file or
    // the finished one, and a failure leaves the old one in place.
    if (std::rename(temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        temporary.deleteFile();
        error = "could not move the finished file into place at " + quoted(target);
        return false;
    }
    return true;
}

bool writeStreamAtomically(const juce::File& target, const std::function<void(juce::OutputStream&)>& write,
                           juce::String& error)
{
    return writeAtomically(
        target,
        [&write](const juce::File& temporary) {
            juce::FileOutputStream stream(temporary);
            if (!stream.openedOk())
                return false;
            write(stream);
            // The stream buffers, so a full disk may show only when the last bytes go out; the
            // status is read after that.
            stream.flush();
            return stream.getStatus().wasOk();
        },
        error);
}

// The list is narrower than audioFormats(), which also knows formats that are only read here, such
// as MP3. The batch relies on the null to rename such outputs to .flac. The manager owns the
// format, so callers must not delete it.
juce::AudioFormat* outputFormatFor(const juce::File& target)
{
    const auto extension = target.getFileExtension().toLowerCase();
    if (extension != ".wav" && extension != ".aif" && extension != ".aiff" && extension != ".flac")
        return nullptr;
    return audioFormats().findFormatForFileExtension(extension);
}

// As in checkOutputPath(), the error must be empty on entry. The second message names 32-bit float
// outright because 16 and 24 bits are held by all three formats.
bool checkOutputFormat(const juce::File& target, std::optional<SampleDepth> requested, juce::String& error)
{
    auto* format = outputFormatFor(target);
    if (format == nullptr)
        error = "cannot write " + quoted(target) + ": the name must end in .wav, .aiff or .flac";
    else if (requested && !holdsDepth(*format, *requested))
        error = "cannot write " + quoted(target) + " as 32-bit float: only WAV holds it (AIFF and FLAC take "
                "--bits 16 or 24)";
    return error.isEmpty();
}

// A requested depth is returned untested, so checkOutputFormat() has to accept it first. Otherwise
// a float32 input gives int24 for .flac and stays float32 for .wav.
SampleDepth outputDepth(const juce::File& target, std::optional<SampleDepth> requested, SampleDepth input)
{
    if (requested)
        return *requested;
    auto* format = outputFormatFor(target);
    return format == nullptr || holdsDepth(*format, input) ? input : SampleDepth::int24;
}

bool writeAudio(const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                SampleDepth depth, juce::String& error)
{
    // Makes sure that the format below is not null and holds the depth, before any file is
    // touched.
    if (!checkOutputFormat(target, depth, error))
        return false;
    auto* format = outputFormatFor(target);
    const int bits = bitsOf(depth);
    return writeAtomically(
        target,
        [&](const juce::File& temporary) {
            auto stream = std::make_unique<juce::FileOutputStream>(temporary);
            if (!stream->openedOk())
                return false;
            // The writer takes over the stream only when it is created; on failure the unique_ptr
            // still owns it and closes it.
            std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(
                stream.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), bits, {}, 0));
            if (writer == nullptr)
                return false;
            stream.release(); // the writer owns it now
            // Float samples go out as they are, unclamped, so peaks above 1.0 survive; only
            // integer depths need the rounding.
            const bool written = depth == SampleDepth::float32
                                     ? writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples())
                                     : writeRounded(*writer, audio, bits);
            writer.reset(); // finishes the header and closes the file
            // Checked only after the writer is gone: until then the last bytes may still be in its
            // buffer and the length in the header unfinished. A false result makes
            // writeAtomically() delete the temporary file and keep the target.
            return written && isComplete(*format, temporary, audio, depth);
        },
        error);
}
} // namespace velmartools
