// JUCE's FLAC, Ogg Vorbis and MP3 codecs, compiled for the tools alone. The shared code is built
// with them off, so the classes defined here exist nowhere else in a tool.

// The shared code's definitions switch FLAC and Vorbis off for every target linking it; this file
// alone turns them back on (MP3 comes from its target's own definition).
#undef JUCE_USE_FLAC
#define JUCE_USE_FLAC 1
#undef JUCE_USE_OGGVORBIS
#define JUCE_USE_OGGVORBIS 1

#include "codecs/AudioCodecs.h"

#include <juce_audio_formats/codecs/juce_FlacAudioFormat.cpp>
#include <juce_audio_formats/codecs/juce_MP3AudioFormat.cpp>
#include <juce_audio_formats/codecs/juce_OggVorbisAudioFormat.cpp>

namespace velmartools
{
static_assert(JUCE_USE_FLAC && JUCE_USE_OGGVORBIS && JUCE_USE_MP3AUDIOFORMAT,
              "the codecs' target must switch the formats on");

void registerCompressedFormats(juce::AudioFormatManager& manager)
{
    manager.registerFormat(new juce::FlacAudioFormat(), false);
    manager.registerFormat(new juce::OggVorbisAudioFormat(), false);
    manager.registerFormat(new juce::MP3AudioFormat(), false);
}

bool isLossy(const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == juce::OggVorbisAudioFormat().getFormatName()
           || reader.getFormatName() == juce::MP3AudioFormat().getFormatName();
}
} // namespace velmartools
