// Reading audio files whole, and writing any output so that it appears only once complete.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

namespace velmartools
{
/** The depths an output can be written at, shallowest first. */
enum class SampleDepth
{
    int16,
    int24,
    float32
};

struct LoadedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    SampleDepth depth = SampleDepth::int24; // the file's own; 24-bit for lossy formats, which have none
};

/** WAV, AIFF, FLAC, Ogg Vorbis and MP3. */
juce::AudioFormatManager& audioFormats();

/** "16", "24" or "32f", as --bits takes them. */
std::optional<SampleDepth> parseSampleDepth(const juce::String& text);

/** The --bits spelling of a depth. */
juce::String sampleDepthText(SampleDepth depth);

/** Reads a whole WAV, AIFF, FLAC, Ogg Vorbis or MP3 file. False with a one-line reason for a
    missing, unreadable, damaged or empty file. */
bool loadAudio(const juce::File& file, LoadedAudio& audio, juce::String& error);

/** The channels averaged into one; a mono buffer is handed back as it is, without a copy. */
juce::AudioBuffer<float> toMono(juce::AudioBuffer<float> audio);

/** Band-limited enough for speech: Lagrange interpolation from one rate to another. */
juce::AudioBuffer<float> resample(const juce::AudioBuffer<float>& audio, double fromRate, double toRate);

/** Checks before any work that the file can be created: its folder exists, is a folder and is
    writable, and the name is not a folder. */
bool checkOutputPath(const juce::File& target, juce::String& error);

/** Writes through a hidden temporary file beside the target and moves it over the target only
    when write() reports success; otherwise the temporary file is removed and the target is left
    as it was. */
bool writeAtomically(const juce::File& target, const std::function<bool(const juce::File& temporary)>& write,
                     juce::String& error);

/** writeAtomically() for content produced into a stream. */
bool writeStreamAtomically(const juce::File& target, const std::function<void(juce::OutputStream&)>& write,
                           juce::String& error);

/** WAV, AIFF or FLAC, chosen by the target's extension, at a depth the format holds (see
    checkOutputFormat()). */
bool writeAudio(const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                SampleDepth depth, juce::String& error);

/** The audio format for an output name, or null when the extension is not WAV, AIFF or FLAC. */
juce::AudioFormat* outputFormatFor(const juce::File& target);

/** Checks before any work that an audio output has a known format that can hold the depth asked
    for, when one is. */
bool checkOutputFormat(const juce::File& target, std::optional<SampleDepth> requested, juce::String& error);

/** The depth an output is written at: the one asked for, else the input's where the target's
    format holds it, else 24-bit (floating point goes only into WAV). */
SampleDepth outputDepth(const juce::File& target, std::optional<SampleDepth> requested, SampleDepth input);
} // namespace velmartools
