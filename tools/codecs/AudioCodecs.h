// The compressed audio formats the tools read beyond the plug-in's own WAV and AIFF: FLAC, Ogg
// Vorbis and MP3.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace velmartools
{
/** Adds the FLAC, Ogg Vorbis and MP3 formats to a manager that already knows WAV and AIFF. */
void registerCompressedFormats(juce::AudioFormatManager& manager);
} // namespace velmartools
