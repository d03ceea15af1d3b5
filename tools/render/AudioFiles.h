// Reading audio files whole, as much of them as is really there, and writing any output so that
// it appears only once complete and never in an input's place.
#pragma once

#include "codecs/AudioDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>
#include <sys/types.h>
#include <utility>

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
    juce::AudioBuffer<float> samples; // the audio really in the file, nothing made up
    double sampleRate = 0.0;
    SampleDepth depth = SampleDepth::int24; // the file's own; 24-bit for lossy formats, which have none
    ReadReport report;                      // what is missing or was replaced, if anything
};

/** An input that was not whole: cut short, partly undecodable or holding NaN or infinite samples. */
struct DamagedInput
{
    juce::File file;
    ReadReport report;
    double sampleRate = 0.0;
};

/** WAV, AIFF, FLAC, Ogg Vorbis and MP3. */
juce::AudioFormatManager& audioFormats();

/** "16", "24" or "32f", as --bits takes them. */
std::optional<SampleDepth> parseSampleDepth(const juce::String& text);

/** The --bits spelling of a depth. */
juce::String sampleDepthText(SampleDepth depth);

/** Reads a whole WAV, AIFF, FLAC, Ogg Vorbis or MP3 file, as much of it as is really there,
    growing its memory only as the audio arrives. A file cut short or partly undecodable gives the
    audio that is there, and its report says what is missing; NaN and infinite samples are read as
    0. False with a one-line reason for a missing, unreadable or empty file, or one with no audio
    at all. */
bool loadAudio(const juce::File& file, LoadedAudio& audio, juce::String& error);

/** One line per kind of damage: how much is missing and why, and where the first non-finite
    sample was. */
juce::StringArray damageNotes(const DamagedInput& input);

/** The channels averaged into one; a mono buffer is handed back as it is, without a copy. */
juce::AudioBuffer<float> toMono(juce::AudioBuffer<float> audio);

/** Band-limited enough for speech: Lagrange interpolation from one rate to another. */
juce::AudioBuffer<float> resample(const juce::AudioBuffer<float>& audio, double fromRate, double toRate);

/** Checks before any work that the file can be created: its folder exists, is a folder and is
    writable, and the name is not a folder. */
bool checkOutputPath(const juce::File& target, juce::String& error);

/** An existing file's device and inode, the same under every name that leads to it: through a
    link, a folder that is a symbolic link or a bind mount of another. None when there is no file. */
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const juce::File& file);

/** True when both names lead to one existing file. */
bool isSameFile(const juce::File& a, const juce::File& b);

/** The hidden temporary file a process writes beside a target before moving it into place:
    ".NAME.tmp-PID.EXT", one name per target and process, which a batch can remove by its exact
    name when the process that wrote it dies. */
juce::File temporaryFileFor(const juce::File& target, pid_t process);

/** Writes through the temporary file beside the target (temporaryFileFor()) and moves it over
    the target only when write() reports success; otherwise the temporary file is removed and the
    target is left as it was. An interrupt that ends the process removes it too. */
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
