// Reading audio files whole, and writing any output so that it appears only once complete.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace velmartools
{
struct LoadedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** Reads a whole WAV or AIFF file. False with a one-line reason for a missing, unreadable or
    empty file. */
bool loadAudio(const juce::File& file, LoadedAudio& audio, juce::String& error);

/** The channels averaged into one. */
juce::AudioBuffer<float> toMono(const juce::AudioBuffer<float>& audio);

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

/** 24-bit WAV or AIFF, chosen by the target's extension. */
bool writeAudio(const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                juce::String& error);

/** The audio format for an output name, or null when the extension is neither WAV nor AIFF. */
juce::AudioFormat* outputFormatFor(const juce::File& target);
} // namespace velmartools
