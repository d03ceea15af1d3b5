// JUCE's FLAC, Ogg Vorbis and MP3 codecs, compiled for the tools alone (the shared code is built
// with them off, so the classes defined here exist nowhere else in a tool), and the MP3 decoder
// that drives JUCE's MP3 stream itself.

// The shared code's definitions switch FLAC and Vorbis off for every target linking it; this file
// alone turns them back on (MP3 comes from its target's own definition).
#undef JUCE_USE_FLAC
#define JUCE_USE_FLAC 1
#undef JUCE_USE_OGGVORBIS
#define JUCE_USE_OGGVORBIS 1

#include "codecs/AudioCodecs.h"
#include "codecs/AudioDecoder.h"

#include <juce_audio_formats/codecs/juce_FlacAudioFormat.cpp>
#include <juce_audio_formats/codecs/juce_MP3AudioFormat.cpp>
#include <juce_audio_formats/codecs/juce_OggVorbisAudioFormat.cpp>

#include <algorithm>
#include <cstring>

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

namespace
{
/** JUCE's MP3 decoding, read in order as JUCE's reader reads it, but stopping where the frames
    stop: where the stream runs out early JUCE's reader makes up frames of zeros up to the length
    it estimated. */
class Mp3Decoder final : public StreamDecoder
{
public:
    explicit Mp3Decoder(std::unique_ptr<juce::InputStream> source)
        : StreamDecoder(std::move(source)), mp3(std::make_unique<juce::MP3Decoder::MP3Stream>(*input))
    {
        known.formatName = juce::MP3AudioFormat().getFormatName();
        known.lossy = true;
        known.floatingPoint = true;
    }

    /** Reads the first frame and the stream's facts; false when JUCE's reader would refuse it. */
    bool start()
    {
        skipId3();
        const auto framesStart = mp3->stream.getPosition();
        if (!nextBlock())
            return false;
        const auto& frame = mp3->frame;
        known.sampleRate = frame.getFrequency();
        known.numChannels = frame.numChannels;
        const int frameLength = frame.layer == 1 ? 384 : frame.layer == 3 && frame.lsf != 0 ? 576 : 1152;
        // Only a VBR header promises a length; without one JUCE's is a guess from the file's size.
        if (mp3->numFrames > 0)
            known.claimedFrames = static_cast<std::int64_t>(mp3->numFrames) * frameLength;
        return estimatedFrames(framesStart) > 0 && known.numChannels > 0;
    }

protected:
    void release() override { mp3.reset(); }

    int decode(float* const* channels, int n) override
    {
        int got = 0;
        while (got < n)
        {
            if (decodedEnd <= decodedStart)
            {
                if (ended || !nextBlock())
                {
                    ended = true;
                    break;
                }
                continue;
            }
            const int count = std::min(decodedEnd - decodedStart, n - got);
            for (int c = 0; c < known.numChannels; ++c)
                std::memcpy(channels[c] + got, decoded[c == 0 ? 0 : 1] + decodedStart,
                            static_cast<size_t>(count) * sizeof(float));
            decodedStart += count;
            got += count;
        }
        return got;
    }

private:
    static constexpr int kFrameSamples = 1152;

    /** The next frame, as JUCE's reader takes it: up to ten steps of the stream's decoder. A frame
        the file cuts off would be decoded from what an earlier frame left in the decoder's buffer,
        so it ends the stream instead. */
    bool nextBlock()
    {
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            int done = 0;
            const auto before = mp3->stream.getPosition();
            const int result = mp3->decodeNextBlock(decoded[0], decoded[1], done);
            if (result > 0 && mp3->stream.isExhausted())
                return false; // the end of the data, where JUCE's reader makes up a frame of zeros
            if (result == 0 && before + mp3->frame.frameSize > mp3->stream.getTotalLength())
            {
                known.endMissing = true;
                return false;
            }
            if (result <= 0)
            {
                decodedStart = 0;
                decodedEnd = std::clamp(done, 0, kFrameSamples);
                return result == 0;
            }
        }
        ++known.damagedPlaces; // ten steps without a frame: not an MP3 stream any more
        return false;
    }

    /** An ID3v2 tag before the first frame is skipped, as JUCE's reader does. */
    void skipId3()
    {
        auto& in = mp3->stream;
        const auto start = in.getPosition();
        const auto word = static_cast<juce::uint32>(in.readInt());
        if ((word & 0xffffff) == 0x334449) // "ID3"
        {
            juce::uint8 size[6];
            if (in.read(size, 6) == 6 && size[0] != 0xff && ((size[2] | size[3] | size[4] | size[5]) & 0x80) == 0)
            {
                in.skipNextBytes((static_cast<juce::int64>(size[2]) << 21) | (static_cast<juce::int64>(size[3]) << 14)
                                 | (static_cast<juce::int64>(size[4]) << 7) | size[5]);
                return;
            }
        }
        in.setPosition(start);
    }

    /** JUCE's reader's length: the VBR header's frames, else a guess from the file's size. */
    juce::int64 estimatedFrames(juce::int64 framesStart)
    {
        if (mp3->numFrames > 0)
            return mp3->numFrames;
        const auto size = mp3->stream.getTotalLength();
        const int bytesPerFrame = mp3->frame.frameSize + 4;
        if (size <= 0 || bytesPerFrame <= 0)
            return 0;
        if (bytesPerFrame == 417 || bytesPerFrame == 418)
            return juce::roundToInt(static_cast<double>(size - framesStart) / 417.95918);
        return (size - framesStart) / bytesPerFrame;
    }

    std::unique_ptr<juce::MP3Decoder::MP3Stream> mp3; // reads from input
    float decoded[2][kFrameSamples] = {};
    int decodedStart = 0, decodedEnd = 0;
    bool ended = false;
};
} // namespace

std::unique_ptr<AudioDecoder> openMp3Decoder(std::unique_ptr<juce::InputStream>& stream)
{
    return openAs<Mp3Decoder>(stream);
}
} // namespace velmartools
