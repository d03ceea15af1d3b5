// Loudness by libebur128, fed the renderer's float buffers in interleaved chunks.
#include "render/Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace velmartools
{
namespace
{
constexpr double kDbPerDecade = 20.0;

struct MeterDeleter
{
    // ebur128_destroy wants the address of the pointer so that it can null it; the by-value
    // parameter provides one.
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
} // namespace

std::optional<double> integratedLoudness(const juce::AudioBuffer<float>& audio, double sampleRate)
{
    constexpr int kChunk = 4096;
    const int channels = audio.getNumChannels();
    if (channels < 1 || channels > 2 || sampleRate < 1.0)
        return std::nullopt;
    std::unique_ptr<ebur128_state, MeterDeleter> meter(
        ebur128_init(static_cast<unsigned int>(channels), static_cast<unsigned long>(std::lround(sampleRate)),
                     EBUR128_MODE_I));
    if (meter == nullptr)
        return std::nullopt;
    std::vector<float> interleaved(static_cast<size_t>(kChunk * channels));
    // The last chunk may be shorter, so only its n frames are filled and passed on; older samples
    // behind them in the buffer are not read.
    for (int start = 0; start < audio.getNumSamples(); start += kChunk)
    {
        const int n = std::min(kChunk, audio.getNumSamples() - start);
        for (int c = 0; c < channels; ++c)
        {
            const float* in = audio.getReadPointer(c, start);
            for (int i = 0; i < n; ++i)
                interleaved[static_cast<size_t>(i * channels + c)] = in[i];
        }
        if (ebur128_add_frames_float(meter.get(), interleaved.data(), static_cast<size_t>(n)) != EBUR128_SUCCESS)
            return std::nullopt;
    }
    double lufs = 0.0;
    // When the gates leave no block, the library succeeds with minus infinity, which the finite
    // test turns into no value.
    if (ebur128_loudness_global(meter.get(), &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs))
        return std::nullopt;
    return lufs;
}

// Input at -18 and output at -26 LUFS ask for 8 dB. A peak of 0.5 leaves about 6.02 dB of
// headroom, so the gain becomes 6.02 and the shortfall 1.98. Without withinFullScale the full 8 dB
// stands.
LoudnessMatch loudnessMatch(double inputLufs, double outputLufs, float peak, bool withinFullScale)
{
    LoudnessMatch match;
    match.gainDb = inputLufs - outputLufs;
    if (!withinFullScale || match.gainDb <= 0.0 || peak <= 0.0f)
        return match; // a cut never clips
    // A peak already above 1.0 gives zero headroom, not a negative one, so the boost drops to 0 dB
    // and is never turned into a cut.
    const double headroomDb = std::max(0.0, -kDbPerDecade * std::log10(static_cast<double>(peak)));
    if (match.gainDb > headroomDb)
    {
        match.shortfallDb = match.gainDb - headroomDb;
        match.gainDb = headroomDb;
    }
    return match;
}

juce::String loudnessText(std::optional<double> lufs)
{
    return lufs ? juce::String(*lufs, 1) + " LUFS" : juce::String("too quiet to measure");
}
} // namespace velmartools
