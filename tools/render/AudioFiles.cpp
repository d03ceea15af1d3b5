// Whole-file audio reading (WAV, AIFF), resampling and all-or-nothing output files.
#include "render/AudioFiles.h"

#include <limits>

namespace velmartools
{
namespace
{
constexpr int kOutputBits = 24;
constexpr int kBitsPerByte = 8;
constexpr int kInterpolatorTail = 8; // Lagrange reads a few samples ahead of its position
constexpr std::int64_t kMaxSamples = std::numeric_limits<int>::max() - kInterpolatorTail;

juce::String quoted(const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
        manager.registerBasicFormats();
    return manager;
}
} // namespace

bool loadAudio(const juce::File& file, LoadedAudio& audio, juce::String& error)
{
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
    std::unique_ptr<juce::AudioFormatReader> reader(formats().createReaderFor(file));
    if (reader == nullptr)
    {
        error = "cannot read " + quoted(file) + ": not a WAV or AIFF file, or damaged";
        return false;
    }
    if (reader->lengthInSamples <= 0 || reader->numChannels == 0)
    {
        error = quoted(file) + " holds no audio (zero length)";
        return false;
    }
    if (reader->lengthInSamples > kMaxSamples || reader->sampleRate <= 0.0)
    {
        error = quoted(file) + " is too long or has no valid sample rate";
        return false;
    }
    const int length = static_cast<int>(reader->lengthInSamples);
    audio.samples.setSize(static_cast<int>(reader->numChannels), length);
    if (!reader->read(&audio.samples, 0, length, 0, true, true))
    {
        error = "cannot read the samples of " + quoted(file);
        return false;
    }
    audio.sampleRate = reader->sampleRate;
    return true;
}

juce::AudioBuffer<float> toMono(const juce::AudioBuffer<float>& audio)
{
    juce::AudioBuffer<float> mono(1, audio.getNumSamples());
    mono.clear();
    const float weight = 1.0f / static_cast<float>(juce::jmax(1, audio.getNumChannels()));
    for (int c = 0; c < audio.getNumChannels(); ++c)
        mono.addFrom(0, 0, audio, c, 0, audio.getNumSamples(), weight);
    return mono;
}

juce::AudioBuffer<float> resample(const juce::AudioBuffer<float>& audio, double fromRate, double toRate)
{
    const double ratio = fromRate / toRate; // input samples per output sample
    const int inLength = audio.getNumSamples();
    const int outLength = static_cast<int>(std::ceil(inLength / ratio));
    juce::AudioBuffer<float> padded(audio.getNumChannels(), inLength + kInterpolatorTail);
    padded.clear();
    juce::AudioBuffer<float> out(audio.getNumChannels(), outLength);
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        padded.copyFrom(c, 0, audio, c, 0, inLength);
        juce::LagrangeInterpolator interpolator;
        interpolator.process(ratio, padded.getReadPointer(c), out.getWritePointer(c), outLength);
    }
    return out;
}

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

bool writeAtomically(const juce::File& target, const std::function<bool(const juce::File& temporary)>& write,
                     juce::String& error)
{
    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    if (!write(temporary.getFile()))
    {
        error = "could not write " + quoted(target) + " (disk full or not writable?)";
        return false;
    }
    if (!temporary.overwriteTargetFileWithTemporary())
    {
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
            stream.flush();
            return stream.getStatus().wasOk();
        },
        error);
}

juce::AudioFormat* outputFormatFor(const juce::File& target)
{
    const auto extension = target.getFileExtension().toLowerCase();
    if (extension != ".wav" && extension != ".aif" && extension != ".aiff")
        return nullptr;
    return formats().findFormatForFileExtension(extension);
}

bool writeAudio(const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                juce::String& error)
{
    auto* format = outputFormatFor(target);
    if (format == nullptr)
    {
        error = "cannot write " + quoted(target) + ": the name must end in .wav or .aiff";
        return false;
    }
    return writeAtomically(
        target,
        [&](const juce::File& temporary) {
            auto stream = std::make_unique<juce::FileOutputStream>(temporary);
            if (!stream->openedOk())
                return false;
            std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(
                stream.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), kOutputBits, {}, 0));
            if (writer == nullptr)
                return false;
            stream.release(); // the writer owns it now
            const bool written = writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
            writer.reset(); // finishes the header and closes the file
            const auto dataBytes = static_cast<juce::int64>(audio.getNumSamples()) * audio.getNumChannels()
                                   * (kOutputBits / kBitsPerByte);
            return written && temporary.getSize() >= dataBytes;
        },
        error);
}
} // namespace velmartools
