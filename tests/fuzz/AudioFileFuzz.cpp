// libFuzzer on the renderer's audio-file reading: random bytes through every decoder it uses
// (JUCE's WAV and AIFF readers, libFLAC, libvorbisfile, JUCE's MP3 stream) and the whole-file
// read with its checks, from memory. A valid but long file is cut after 16384 frames, so that
// an input's time goes to its bytes rather than to decoding silence.
#include "codecs/AudioDecoder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::int64_t kMostFrames = 1 << 14; // the limit is passed, and many channels take pieces
    auto decoder = velmartools::openAudioDecoder(std::make_unique<juce::MemoryInputStream>(data, size, false), {});
    if (decoder == nullptr)
        return 0;
    juce::AudioBuffer<float> audio;
    velmartools::ReadReport report;
    if (velmartools::readWhole(*decoder, audio, report, kMostFrames))
    {
        // What the report says must match what was read.
        if (audio.getNumSamples() != report.framesRead || audio.getNumChannels() != decoder->facts().numChannels)
            __builtin_trap();
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                if (!std::isfinite(audio.getSample(c, i)))
                    __builtin_trap();
    }
    return 0;
}
