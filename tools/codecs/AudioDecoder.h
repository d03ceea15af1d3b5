// Decoding an audio file from its start to its end while telling the audio really in it from what
// its header promises and from what a codec makes up: JUCE's readers pad a cut-off file with zeros
// up to its header's length, and libFLAC hands a corrupt frame over as silence.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace velmartools
{
/** What a file says about itself, and what its decoder has had to drop so far. */
struct DecoderFacts
{
    juce::String formatName;
    int numChannels = 0;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0; // the file's own depth; 0 for lossy formats
    bool floatingPoint = false;     // samples can be NaN or infinite
    bool lossy = false;
    std::optional<std::int64_t> claimedFrames; // the length the header promises, when it does
    int damagedPlaces = 0;           // places inside the file where audio could not be decoded
    std::int64_t droppedFrames = 0;  // frames known to be lost there
    bool endMissing = false;         // the file stops before its stream ends, by an unknown amount
};

/** One file's decoder, read from start to end. Every frame read() hands over was decoded from the
    file: never zeros standing in for missing or damaged audio, never past the header's length. */
class AudioDecoder
{
public:
    /** The most frames one read() may ask for. */
    static constexpr int kMaxRead = 65536;

    virtual ~AudioDecoder() = default;

    /** Decodes up to n frames into one array per channel; returns how many, 0 at the end. */
    int read(float* const* channels, int n);

    const DecoderFacts& facts() const { return known; }
    std::int64_t position() const { return framesRead; }

protected:
    /** The format's own decoding of up to n frames; 0 at the end. */
    virtual int decode(float* const* channels, int n) = 0;

    DecoderFacts known;

private:
    std::int64_t framesRead = 0;
};

/** A decoder that owns its stream and gives it back when its format turns out not to read it
    (see openAs()). */
class StreamDecoder : public AudioDecoder
{
public:
    explicit StreamDecoder(std::unique_ptr<juce::InputStream> source) : input(std::move(source)) {}

    std::unique_ptr<juce::InputStream> giveBackStream()
    {
        release();
        return std::move(input);
    }

protected:
    /** Lets go of everything that reads from the stream. */
    virtual void release() {}

    std::unique_ptr<juce::InputStream> input;
};

/** A decoder for WAV, AIFF, FLAC, Ogg Vorbis or MP3: the format the extension names, as JUCE's
    format manager picks a file's, or with no extension each in turn. Null when none of them reads
    the stream, which must be able to seek back to its start. */
std::unique_ptr<AudioDecoder> openAudioDecoder(std::unique_ptr<juce::InputStream> stream, const juce::String& extension);

/** Tries the MP3 decoder alone; on failure the stream is left to the caller. */
std::unique_ptr<AudioDecoder> openMp3Decoder(std::unique_ptr<juce::InputStream>& stream);

/** A decoder of one format for the stream, or null with the stream given back when the format
    does not read it. The decoder is a StreamDecoder that reads the file's facts in start(). */
template <typename Decoder>
std::unique_ptr<AudioDecoder> openAs(std::unique_ptr<juce::InputStream>& stream)
{
    auto decoder = std::make_unique<Decoder>(std::move(stream));
    if (decoder->start())
        return decoder;
    stream = decoder->giveBackStream();
    return nullptr;
}

/** What reading a whole file found. */
struct ReadReport
{
    std::int64_t framesRead = 0;
    std::optional<std::int64_t> claimedFrames;
    int damagedPlaces = 0;
    std::int64_t droppedFrames = 0;
    bool endMissing = false;
    std::int64_t nonFiniteSamples = 0; // NaN or infinite samples, each written as 0
    int firstNonFiniteChannel = 0;     // counted from 0
    std::int64_t firstNonFiniteFrame = 0;

    /** Frames promised but not there: cut off at the end or lost inside. */
    std::int64_t missingFrames() const;
    bool cutShort() const { return claimedFrames && framesRead < *claimedFrames; }
    bool damaged() const { return missingFrames() > 0 || damagedPlaces > 0 || endMissing || nonFiniteSamples > 0; }
};

/** Decodes to the end, in pieces of at most a few hundred thousand samples, into a buffer that
    grows only as audio really arrives; NaN and infinite samples become 0. False, with the buffer
    empty, when the audio runs past maxFrames. */
bool readWhole(AudioDecoder& decoder, juce::AudioBuffer<float>& audio, ReadReport& report, std::int64_t maxFrames);
} // namespace velmartools
