// The decoders behind AudioDecoder: JUCE's WAV and AIFF readers over a stream that counts what the
// file really gives, libFLAC and libvorbisfile driven directly, so that their errors and their end
// are seen, and reading a whole file into memory that grows with the audio decoded.
#include "codecs/AudioDecoder.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace velmartools
{
int AudioDecoder::read(float* const* channels, int n)
{
    n = std::min(n, kMaxRead);
    if (known.claimedFrames)
        n = static_cast<int>(std::min<std::int64_t>(n, *known.claimedFrames - framesRead));
    if (n <= 0)
        return 0;
    const int got = std::clamp(decode(channels, n), 0, n);
    framesRead += got;
    return got;
}

namespace
{
/** More channels than any recording the renderer is for; JUCE's WAV reader breaks past it (see
    wavHeaderFitsJuce()), and its AIFF reader can take a 16-bit count as a negative one. */
constexpr int kMostChannels = 128;

/** Counts the bytes a reader asks for and the bytes the file really gives it. */
class CountingStream final : public juce::InputStream
{
public:
    explicit CountingStream(std::unique_ptr<juce::InputStream> wrapped) : source(std::move(wrapped)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override { return source->setPosition(position); }

    int read(void* destination, int bytes) override
    {
        const int got = source->read(destination, bytes);
        asked += std::max(bytes, 0);
        given += std::max(got, 0);
        return got;
    }

    std::unique_ptr<juce::InputStream> source;
    std::int64_t asked = 0, given = 0;
};

/** WAV and AIFF through JUCE's readers. The reader fills what the file lacks with zeros; the
    counting stream shows where the file's bytes ended, and only frames read whole are kept. */
class PcmDecoder final : public AudioDecoder
{
public:
    static std::unique_ptr<AudioDecoder> open(juce::AudioFormat&& format, std::unique_ptr<juce::InputStream>& stream)
    {
        auto counting = std::make_unique<CountingStream>(std::move(stream));
        auto* counter = counting.get();
        std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(counter, false));
        if (reader != nullptr)
            counting.release(); // the reader deletes its stream
        if (reader == nullptr || reader->numChannels == 0 || reader->sampleRate <= 0.0
            || !readableDepth(reader->bitsPerSample))
        {
            stream = std::move(counter->source);
            return nullptr;
        }
        return std::unique_ptr<AudioDecoder>(new PcmDecoder(std::move(reader), *counter));
    }

protected:
    /** JUCE's readers convert 8, 16, 24 and 32 bits and leave other samples unwritten. A header
        with none (its sound chunk before its common chunk, for AIFF) would make them divide by a
        frame of no bytes, and one with thousands loop for ever on a frame larger than their
        buffer. */
    static bool readableDepth(unsigned int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

    int decode(float* const* channels, int n) override
    {
        if (ended)
            return 0;
        counter.asked = counter.given = 0;
        reader->read(channels, known.numChannels, position(), n);
        if (counter.asked > 0 && counter.given == counter.asked)
            return n;
        // The file ends inside these frames (or the reader read nothing): keep the whole ones.
        ended = true;
        const auto bytesPerFrame = counter.asked / n;
        return bytesPerFrame > 0 ? static_cast<int>(counter.given / bytesPerFrame) : 0;
    }

private:
    PcmDecoder(std::unique_ptr<juce::AudioFormatReader> formatReader, CountingStream& counting)
        : reader(std::move(formatReader)), counter(counting)
    {
        known.formatName = reader->getFormatName();
        known.numChannels = static_cast<int>(reader->numChannels);
        known.sampleRate = reader->sampleRate;
        known.bitsPerSample = reader->bitsPerSample;
        known.floatingPoint = reader->usesFloatingPointData;
        known.claimedFrames = std::max<std::int64_t>(reader->lengthInSamples, 0);
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    CountingStream& counter; // owned by the reader
    bool ended = false;
};

/** FLAC through libFLAC. Where it meets damage the library reports it and then hands over
    silence: for a frame whose checksum fails, and (from 1.4) for the frames it skipped while it
    looked for its place again. A frame of exact silence that comes right after such a report is
    that stand-in and is dropped; a gap in the frames' sample numbers shows frames skipped without
    one. */
class FlacDecoder final : public StreamDecoder
{
public:
    explicit FlacDecoder(std::unique_ptr<juce::InputStream> source) : StreamDecoder(std::move(source))
    {
        known.formatName = "FLAC file";
    }

    ~FlacDecoder() override { FlacDecoder::release(); }

    bool start()
    {
        flac = FLAC__stream_decoder_new();
        if (flac == nullptr
            || FLAC__stream_decoder_init_stream(flac, readBytes, seekTo, tellPosition, tellLength, atEnd, takeFrame,
                                                takeMetadata, noteError, this)
                   != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        FLAC__stream_decoder_process_until_end_of_metadata(flac);
        return streamInfoSeen && known.sampleRate > 0.0 && known.numChannels > 0;
    }

protected:
    int decode(float* const* channels, int n) override
    {
        int got = 0;
        while (got < n)
        {
            if (const auto waiting = pendingLength() - pendingStart; waiting > 0)
            {
                const int count = static_cast<int>(std::min<size_t>(static_cast<size_t>(n - got), waiting));
                for (int c = 0; c < known.numChannels; ++c)
                    juce::FloatVectorOperations::convertFixedToFloat(
                        channels[c] + got, pending[static_cast<size_t>(c)].data() + pendingStart, kIntScale, count);
                pendingStart += static_cast<size_t>(count);
                got += count;
                continue;
            }
            if (ended)
                break;
            for (auto& channel : pending)
                channel.clear();
            pendingStart = 0;
            damageReported = false;
            if (!FLAC__stream_decoder_process_single(flac)
                || FLAC__stream_decoder_get_state(flac) == FLAC__STREAM_DECODER_END_OF_STREAM)
                ended = true;
        }
        return got;
    }

private:
    // As JUCE's reader converts: samples in the top bits of an int, scaled by 1 / (2^31 - 1).
    static constexpr float kIntScale = 1.0f / static_cast<float>(0x7fffffff);

    void release() override
    {
        if (flac != nullptr)
            FLAC__stream_decoder_delete(flac);
        flac = nullptr;
    }

    size_t pendingLength() const { return pending.empty() ? 0 : pending.front().size(); }

    void useStreamInfo(const FLAC__StreamMetadata_StreamInfo& info)
    {
        streamInfoSeen = true;
        known.sampleRate = info.sample_rate;
        known.numChannels = static_cast<int>(info.channels);
        known.bitsPerSample = info.bits_per_sample;
        if (info.total_samples > 0) // 0: the encoder did not know
            known.claimedFrames = static_cast<std::int64_t>(info.total_samples);
        pending.resize(static_cast<size_t>(known.numChannels));
    }

    static bool silent(const FLAC__int32* const* samples, unsigned int channels, unsigned int length)
    {
        for (unsigned int c = 0; c < channels; ++c)
            for (unsigned int i = 0; i < length; ++i)
                if (samples[c][i] != 0)
                    return false;
        return true;
    }

    /** False once the frames run past the header's length: nothing more will be read. */
    bool useFrame(const FLAC__Frame& frame, const FLAC__int32* const* samples)
    {
        const auto& header = frame.header;
        const auto size = static_cast<std::int64_t>(header.blocksize);
        const auto first = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                               ? static_cast<std::int64_t>(header.number.sample_number)
                               : static_cast<std::int64_t>(header.number.frame_number) * size;
        if (known.claimedFrames && first >= *known.claimedFrames)
            return false;
        if (first > nextFrame) // frames skipped without a stand-in
        {
            ++known.damagedPlaces;
            known.droppedFrames += first - nextFrame;
        }
        const bool inOrder = first >= nextFrame;
        nextFrame = std::max(nextFrame, first + size);
        const bool fits = inOrder && static_cast<int>(header.channels) == known.numChannels
                          && header.bits_per_sample == known.bitsPerSample;
        if (!fits || checksumFailed || (damageReported && silent(samples, header.channels, header.blocksize)))
        {
            if (!standInRun) // a run of stand-ins is one damaged place
                ++known.damagedPlaces;
            standInRun = true;
            known.droppedFrames += size;
            checksumFailed = false;
            return true;
        }
        standInRun = false;
        const unsigned int shift = 32u - std::min(known.bitsPerSample, 32u);
        for (int c = 0; c < known.numChannels; ++c)
        {
            auto& out = pending[static_cast<size_t>(c)];
            for (unsigned int i = 0; i < header.blocksize; ++i)
                out.push_back(static_cast<int>(static_cast<std::uint32_t>(samples[c][i]) << shift));
        }
        return true;
    }

    static FLAC__StreamDecoderReadStatus readBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                   void* self)
    {
        const auto wanted = static_cast<int>(std::min<size_t>(*bytes, std::numeric_limits<int>::max()));
        const int got = static_cast<FlacDecoder*>(self)->input->read(buffer, wanted);
        *bytes = static_cast<size_t>(std::max(got, 0));
        return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus seekTo(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self)
    {
        const bool moved = offset <= static_cast<FLAC__uint64>(std::numeric_limits<juce::int64>::max())
                           && static_cast<FlacDecoder*>(self)->input->setPosition(static_cast<juce::int64>(offset));
        return moved ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tellPosition(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self)
    {
        *offset = static_cast<FLAC__uint64>(std::max<juce::int64>(static_cast<FlacDecoder*>(self)->input->getPosition(), 0));
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus tellLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* self)
    {
        const auto total = static_cast<FlacDecoder*>(self)->input->getTotalLength();
        if (total < 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
        *length = static_cast<FLAC__uint64>(total);
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool atEnd(const FLAC__StreamDecoder*, void* self)
    {
        return static_cast<FlacDecoder*>(self)->input->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus takeFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                    const FLAC__int32* const buffer[], void* self)
    {
        return static_cast<FlacDecoder*>(self)->useFrame(*frame, buffer) ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                                                         : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    static void takeMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
    {
        auto& decoder = *static_cast<FlacDecoder*>(self);
        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO && !decoder.streamInfoSeen)
            decoder.useStreamInfo(metadata->data.stream_info);
    }

    static void noteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
    {
        auto& decoder = *static_cast<FlacDecoder*>(self);
        decoder.damageReported = true;
        // The frame that follows this report is the corrupt one, sent as silence.
        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
            decoder.checksumFailed = true;
    }

    FLAC__StreamDecoder* flac = nullptr;
    std::vector<std::vector<int>> pending; // frames decoded and kept, per channel, in JUCE's integer form
    size_t pendingStart = 0;
    std::int64_t nextFrame = 0; // where the next frame should begin
    bool streamInfoSeen = false, ended = false;
    bool damageReported = false; // during this step of the decoder
    bool checksumFailed = false, standInRun = false;
};

/** Ogg Vorbis through libvorbisfile. A hole in the stream (a page missing or damaged) is reported
    by the decoder and skipped, where JUCE's reader fills it with silence. A file cut short ends
    on whole pages as far as the decoder sees, and its length comes from its last page; only the
    missing end-of-stream page shows it. */
class OggDecoder final : public StreamDecoder
{
public:
    explicit OggDecoder(std::unique_ptr<juce::InputStream> source) : StreamDecoder(std::move(source))
    {
        known.formatName = "Ogg-Vorbis file";
        known.lossy = true;
        known.floatingPoint = true;
    }

    ~OggDecoder() override { OggDecoder::release(); }

    bool start()
    {
        known.endMissing = !endsWithLastPage(*input);
        if (!input->setPosition(0))
            return false;
        const ov_callbacks callbacks{readBytes, seekTo, nullptr, tellPosition};
        if (ov_open_callbacks(input.get(), &file, nullptr, 0, callbacks) != 0)
            return false; // the library has cleared the file itself
        opened = true;
        const auto* info = ov_info(&file, -1);
        if (info == nullptr || info->rate <= 0 || info->channels <= 0)
            return false;
        known.sampleRate = static_cast<double>(info->rate);
        known.numChannels = info->channels;
        if (const auto total = ov_pcm_total(&file, -1); total >= 0)
            known.claimedFrames = total;
        return true;
    }

protected:
    int decode(float* const* channels, int n) override
    {
        int got = 0;
        while (got < n && !ended)
        {
            float** samples = nullptr;
            int link = 0;
            const long count = ov_read_float(&file, &samples, n - got, &link);
            if (count == OV_HOLE)
            {
                ++known.damagedPlaces;
                ended = ++holesInARow > kMostHolesInARow;
                continue;
            }
            const auto* info = count > 0 ? ov_info(&file, link) : nullptr;
            if (info == nullptr || info->channels != known.numChannels)
            {
                // The end; or a damaged stream, or a chained one that changes its channels.
                if (count != 0)
                    ++known.damagedPlaces;
                ended = true;
                break;
            }
            holesInARow = 0;
            for (int c = 0; c < known.numChannels; ++c)
                std::memcpy(channels[c] + got, samples[c], static_cast<size_t>(count) * sizeof(float));
            got += static_cast<int>(count);
        }
        return got;
    }

private:
    static constexpr int kMostHolesInARow = 64;

    void release() override
    {
        if (opened)
            ov_clear(&file);
        opened = false;
    }

    /** True when the stream's last page is whole and marks the end of its stream. */
    static bool endsWithLastPage(juce::InputStream& in)
    {
        constexpr juce::int64 kHeader = 27, kLargestPage = kHeader + 255 + 255 * 255;
        const auto total = in.getTotalLength();
        const auto from = std::max<juce::int64>(0, total - kLargestPage);
        juce::MemoryBlock tail;
        if (total <= 0 || !in.setPosition(from) || in.readIntoMemoryBlock(tail, total - from) != static_cast<size_t>(total - from))
            return false;
        const auto* bytes = static_cast<const juce::uint8*>(tail.getData());
        const auto size = static_cast<juce::int64>(tail.getSize());
        for (auto at = size - kHeader; at >= 0; --at)
        {
            if (std::memcmp(bytes + at, "OggS", 4) != 0 || bytes[at + 4] != 0)
                continue;
            const juce::int64 segments = bytes[at + 26];
            if (at + kHeader + segments > size)
                return false;
            juce::int64 length = kHeader + segments;
            for (juce::int64 i = 0; i < segments; ++i)
                length += bytes[at + kHeader + i];
            constexpr juce::uint8 kEndOfStream = 0x04;
            return at + length <= size && (bytes[at + 5] & kEndOfStream) != 0;
        }
        return false;
    }

    static size_t readBytes(void* destination, size_t size, size_t count, void* source)
    {
        if (size == 0)
            return 0;
        const auto wanted = static_cast<int>(std::min<size_t>(size * count, std::numeric_limits<int>::max()));
        return static_cast<size_t>(std::max(static_cast<juce::InputStream*>(source)->read(destination, wanted), 0)) / size;
    }

    static int seekTo(void* source, ogg_int64_t offset, int whence)
    {
        auto* in = static_cast<juce::InputStream*>(source);
        if (whence == SEEK_CUR)
            offset += in->getPosition();
        else if (whence == SEEK_END)
            offset += in->getTotalLength();
        return offset >= 0 && in->setPosition(offset) ? 0 : -1;
    }

    static long tellPosition(void* source)
    {
        return static_cast<long>(static_cast<juce::InputStream*>(source)->getPosition());
    }

    OggVorbis_File file{};
    bool opened = false, ended = false;
    int holesInARow = 0;
};

/** Calls look(id, size) for each top-level chunk of a RIFF, RF64 or FORM (AIFF) file, with the
    stream at the chunk's data, until it returns false or the chunks end. */
void walkChunks(juce::InputStream& in, const std::function<bool(const char* id, juce::uint32 size)>& look)
{
    char id[4];
    if (in.read(id, 4) != 4)
        return;
    const bool littleEndian = std::memcmp(id, "RIFF", 4) == 0 || std::memcmp(id, "RF64", 4) == 0;
    if (!littleEndian && std::memcmp(id, "FORM", 4) != 0)
        return;
    in.skipNextBytes(8); // the container's size and its type
    while (in.read(id, 4) == 4)
    {
        const auto size = static_cast<juce::uint32>(littleEndian ? in.readInt() : in.readIntBigEndian());
        const auto next = in.getPosition() + size + (size & 1);
        if (!look(id, size) || in.isExhausted() || !in.setPosition(next))
            return;
    }
}

/** JUCE's WAV reader numbers the channels beyond its named layouts from 128 on as values of its
    channel type, whose range ends at 255: with more than 128 such channels it would cast past the
    end of that type, which is undefined, and it builds the layout a channel at a time, counting
    the whole layout for each, so that thousands of channels take it seconds. It takes the last of
    several format chunks; a file with too many channels in any is not handed to it. */
bool wavHeaderFitsJuce(juce::InputStream& in)
{
    bool fits = true;
    walkChunks(in, [&](const char* id, juce::uint32) {
        if (std::memcmp(id, "fmt ", 4) == 0)
        {
            in.skipNextBytes(2); // the format tag
            fits = static_cast<juce::uint16>(in.readShort()) <= kMostChannels;
        }
        return fits;
    });
    return fits;
}

/** JUCE's AIFF reader takes a marker or comment chunk's count as it stands, up to 65535 entries,
    however short the chunk or the file, and builds text for each: a few bytes claiming that many
    make it work for seconds. A count that the bytes really there cannot hold is damage, and such
    a file is not handed to it. */
bool aiffHeaderFitsJuce(juce::InputStream& in)
{
    constexpr juce::int64 kSmallestEntry = 8; // a marker's or a comment's fixed fields and text size
    bool fits = true;
    walkChunks(in, [&](const char* id, juce::uint32 size) {
        if (std::memcmp(id, "MARK", 4) != 0 && std::memcmp(id, "COMT", 4) != 0)
            return true;
        const auto present = std::min<juce::int64>(size, in.getTotalLength() - in.getPosition());
        fits = static_cast<juce::uint16>(in.readShortBigEndian()) * kSmallestEntry <= present;
        return fits;
    });
    return fits;
}

std::unique_ptr<AudioDecoder> openPcm(juce::AudioFormat&& format, bool (*fitsJuce)(juce::InputStream&),
                                      std::unique_ptr<juce::InputStream>& stream)
{
    if (!fitsJuce(*stream) || !stream->setPosition(0))
        return nullptr;
    return PcmDecoder::open(std::move(format), stream);
}

std::unique_ptr<AudioDecoder> openWav(std::unique_ptr<juce::InputStream>& stream)
{
    return openPcm(juce::WavAudioFormat(), wavHeaderFitsJuce, stream);
}

std::unique_ptr<AudioDecoder> openAiff(std::unique_ptr<juce::InputStream>& stream)
{
    return openPcm(juce::AiffAudioFormat(), aiffHeaderFitsJuce, stream);
}

struct DecoderFormat
{
    juce::StringArray extensions;
    std::unique_ptr<AudioDecoder> (*open)(std::unique_ptr<juce::InputStream>&);
};

/** In the order JUCE's format manager knows them in the tools. */
const DecoderFormat* decoderFormats(size_t& count)
{
    static const DecoderFormat formats[] = {{{".wav", ".bwf"}, openWav},
                                            {{".aiff", ".aif"}, openAiff},
                                            {{".flac"}, openAs<FlacDecoder>},
                                            {{".ogg"}, openAs<OggDecoder>},
                                            {{".mp3"}, openMp3Decoder}};
    count = std::size(formats);
    return formats;
}

/** One array per channel that grows as decoding goes. Growth goes through realloc, which moves
    a large block's pages rather than copying them (mremap on Linux): memory follows the audio
    decoded, never twice it. */
class GrowingChannels
{
public:
    explicit GrowingChannels(int channels) : arrays(static_cast<size_t>(channels), nullptr), ends(arrays.size()) {}

    ~GrowingChannels()
    {
        for (auto* array : arrays)
            std::free(array);
    }

    /** Room for frames more; false when memory runs out. */
    bool makeRoom(std::int64_t frames)
    {
        if (length + frames <= capacity)
            return true;
        const auto grown = std::max(length + frames, capacity * 2);
        for (auto& array : arrays)
        {
            auto* larger = static_cast<float*>(std::realloc(array, static_cast<size_t>(grown) * sizeof(float)));
            if (larger == nullptr)
                return false;
            array = larger;
        }
        capacity = grown;
        return true;
    }

    float* const* end()
    {
        for (size_t c = 0; c < arrays.size(); ++c)
            ends[c] = arrays[c] + length;
        return ends.data();
    }

    void grew(int frames) { length += frames; }
    std::int64_t size() const { return length; }

    /** Moves the samples into the buffer from the end backwards, giving each piece's memory back
        as it goes, so that the two copies are never whole at once. */
    void moveInto(juce::AudioBuffer<float>& audio)
    {
        constexpr std::int64_t kPiece = 1 << 20;
        audio = juce::AudioBuffer<float>(static_cast<int>(arrays.size()), static_cast<int>(length));
        for (size_t c = 0; c < arrays.size(); ++c)
        {
            for (auto end = length; end > 0;)
            {
                const auto start = std::max<std::int64_t>(0, end - kPiece);
                std::memcpy(audio.getWritePointer(static_cast<int>(c), static_cast<int>(start)), arrays[c] + start,
                            static_cast<size_t>(end - start) * sizeof(float));
                end = start;
                if (end > 0)
                    if (auto* shrunk = static_cast<float*>(std::realloc(arrays[c], static_cast<size_t>(end) * sizeof(float))))
                        arrays[c] = shrunk;
            }
            std::free(arrays[c]);
            arrays[c] = nullptr;
        }
        length = capacity = 0;
    }

private:
    std::vector<float*> arrays;
    std::vector<float*> ends;
    std::int64_t length = 0, capacity = 0;
};

/** NaN and infinite samples become 0; the first one's place is kept. */
void replaceNonFinite(float* const* channels, int numChannels, int n, std::int64_t firstFrame, ReadReport& report)
{
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(channels[c][i]))
            {
                channels[c][i] = 0.0f;
                const auto frame = firstFrame + i;
                if (report.nonFiniteSamples++ == 0
                    || std::pair(frame, c) < std::pair(report.firstNonFiniteFrame, report.firstNonFiniteChannel))
                {
                    report.firstNonFiniteFrame = frame;
                    report.firstNonFiniteChannel = c;
                }
            }
}
} // namespace

std::int64_t ReadReport::missingFrames() const
{
    return claimedFrames ? std::max<std::int64_t>(0, *claimedFrames - framesRead) : droppedFrames;
}

std::unique_ptr<AudioDecoder> openAudioDecoder(std::unique_ptr<juce::InputStream> stream, const juce::String& extension)
{
    size_t count = 0;
    const auto* formats = decoderFormats(count);
    for (size_t i = 0; i < count && stream != nullptr; ++i)
        if (extension.isEmpty() || formats[i].extensions.contains(extension, true))
        {
            if (!stream->setPosition(0))
                return nullptr;
            if (auto decoder = formats[i].open(stream))
            {
                const int channels = decoder->facts().numChannels;
                return channels > 0 && channels <= kMostChannels ? std::move(decoder) : nullptr;
            }
        }
    return nullptr;
}

bool readWhole(AudioDecoder& decoder, juce::AudioBuffer<float>& audio, ReadReport& report, std::int64_t maxFrames)
{
    // A piece is a bounded number of samples whatever the channel count a header gives.
    constexpr int kPieceSamples = 1 << 18;
    const auto& facts = decoder.facts();
    const int channels = facts.numChannels;
    const int piece = std::clamp(kPieceSamples / std::max(channels, 1), 1, AudioDecoder::kMaxRead);
    report = {};
    audio.setSize(0, 0);
    GrowingChannels grown(channels);
    while (grown.size() <= maxFrames)
    {
        const auto wanted = static_cast<int>(std::min<std::int64_t>(piece, maxFrames + 1 - grown.size()));
        if (!grown.makeRoom(wanted))
            return false;
        auto* const* end = grown.end();
        const int got = decoder.read(end, wanted);
        if (got == 0)
            break;
        if (facts.floatingPoint)
            replaceNonFinite(end, channels, got, grown.size(), report);
        grown.grew(got);
    }
    if (grown.size() > maxFrames)
        return false;
    report.framesRead = grown.size();
    report.claimedFrames = facts.claimedFrames;
    report.damagedPlaces = facts.damagedPlaces;
    report.droppedFrames = facts.droppedFrames;
    report.endMissing = facts.endMissing;
    grown.moveInto(audio);
    return true;
}
} // namespace velmartools
