// Gain glide, redesign rule and in-place filtering of the EQ sections.
#include "engine/FilterBank.h"

#include "engine/Tdf2Section.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmar
{
namespace
{
constexpr float kRedesignStepDb = 0.02f; // coefficients lag the smoothed gain by at most this
constexpr double kDeadState = 1e-12;     // below this a flat section's state is cleared
constexpr double kGlideSeconds = 0.08;
} // namespace

void FilterBank::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    knownIdle = false;
    queued = 0;
#ifdef VELMAR_WIDE_SECTIONS
    wideSections = stereo::wideAvailable();
#endif
    for (int c = 0; c < kNumFilters; ++c)
    {
        gainApplied[c] = gainCurrent[c];
        design(c);
    }
    for (auto& channel : biquadState)
        for (auto& section : channel)
            section[0] = section[1] = 0.0;
}

float FilterBank::glideCoefficient(double rate)
{
    return 1.0f - std::exp(-static_cast<float>(kChunkSize) / static_cast<float>(kGlideSeconds * rate));
}

void FilterBank::design(int section)
{
    knownIdle = false;
    biquadCoeffs[section] = designSection(section, gainApplied[section], sampleRate);
}

float FilterBank::glide(const float (&targets)[kNumFilters], float kappa)
{
    if (hasSettled && repeatsSettledStep(targets, kappa))
        return settled.largest;

    SettledStep before;
    std::memcpy(before.gainCurrent, gainCurrent, sizeof(gainCurrent));
    std::memcpy(before.gainApplied, gainApplied, sizeof(gainApplied));
    const float largest = glideStep(targets, kappa);
    // Compared as bits: a step is a pure function of these, so equal bits in mean equal bits out.
    hasSettled = std::memcmp(before.gainCurrent, gainCurrent, sizeof(gainCurrent)) == 0
                 && std::memcmp(before.gainApplied, gainApplied, sizeof(gainApplied)) == 0;
    if (hasSettled)
    {
        before.kappa = kappa;
        before.largest = largest;
        std::memcpy(before.targets, targets, sizeof(before.targets));
        settled = before;
    }
    return largest;
}

bool FilterBank::repeatsSettledStep(const float (&targets)[kNumFilters], float kappa) const
{
    return std::memcmp(&kappa, &settled.kappa, sizeof(kappa)) == 0
           && std::memcmp(targets, settled.targets, sizeof(settled.targets)) == 0
           && std::memcmp(gainCurrent, settled.gainCurrent, sizeof(gainCurrent)) == 0
           && std::memcmp(gainApplied, settled.gainApplied, sizeof(gainApplied)) == 0;
}

float FilterBank::glideStep(const float (&targets)[kNumFilters], float kappa)
{
    float largest = 0.0f;
    for (int c = 0; c < kNumFilters; ++c)
    {
        // A target that is not a number holds the gain where it is: nothing non-finite may reach
        // the coefficients or the filter states.
        const float target = std::isfinite(targets[c]) ? targets[c] : gainCurrent[c];
        float g = gainCurrent[c] + (target - gainCurrent[c]) * kappa;
        gainCurrent[c] = g;

        const bool landing = target == 0.0f && std::abs(g) < kRedesignStepDb;
        if (std::abs(g - gainApplied[c]) > kRedesignStepDb || (landing && gainApplied[c] != 0.0f))
        {
            flushStereo(); // the queued chunks were meant for the coefficients as they stand
            if (landing)
            {
                // A gain heading for 0 dB lands on exactly 0 so the section can go idle.
                g = 0.0f;
                gainCurrent[c] = 0.0f;
            }
            gainApplied[c] = g;
            design(c);
        }
        largest = std::max(largest, std::abs(gainApplied[c]));
    }
    return largest;
}

bool FilterBank::idle(int channel, int section) const
{
    return gainApplied[section] == 0.0f && biquadState[channel][section][0] == 0.0
           && biquadState[channel][section][1] == 0.0;
}

bool FilterBank::isIdle() const
{
    for (int channel = 0; channel < kMaxChannels; ++channel)
        for (int section = 0; section < kNumFilters; ++section)
            if (!idle(channel, section))
                return false;
    return true;
}

void FilterBank::startAt(const float (&gainsDb)[kNumFilters])
{
    std::copy(std::begin(gainsDb), std::end(gainsDb), gainCurrent);
}

void FilterBank::settle(int channel, int section)
{
    double& z1 = biquadState[channel][section][0];
    double& z2 = biquadState[channel][section][1];
    // A non-finite input would otherwise poison the recursion for ever.
    if (!std::isfinite(z1) || !std::isfinite(z2))
        z1 = z2 = 0.0;
    if (gainApplied[section] == 0.0f && std::abs(z1) < kDeadState && std::abs(z2) < kDeadState)
        z1 = z2 = 0.0;
}

void FilterBank::runSection(int channel, int section, float* samples, int n)
{
    const Biquad& q = biquadCoeffs[section];
    double(&state)[2] = biquadState[channel][section];
    Tdf2Section<double> step{q.b0, q.b1, q.b2, q.a1, q.a2, state[0], state[1]};
    for (int i = 0; i < n; ++i)
        samples[i] = static_cast<float>(step.tick(samples[i]));
    state[0] = step.s1;
    state[1] = step.s2;
    settle(channel, section);
}

void FilterBank::filter(int channel, float* samples, int n)
{
    flushStereo();
    if (knownIdle)
        return;
    for (int c = 0; c < kNumFilters; ++c)
        if (!idle(channel, c))
            runSection(channel, c, samples, n);
}

void FilterBank::filterStereo(float* left, float* right, int n)
{
    flushStereo();
    if (knownIdle)
        return;
    int active[kNumFilters];
    int count = 0;
    // Longer runs than a chunk (never from the processor) go channel by channel.
    bool together = n > 0 && n <= kChunkSize;
    for (int c = 0; c < kNumFilters && together; ++c)
    {
        const bool leftIdle = idle(0, c);
        together = leftIdle == idle(1, c);
        if (!leftIdle)
            active[count++] = c;
    }
    if (!together)
    {
        // A section drains on one channel only (rare), or an empty chunk: channel by channel.
        filter(0, left, n);
        filter(1, right, n);
        return;
    }
    if (count == 0)
    {
        knownIdle = true;
        return; // a flat bank leaves the samples untouched, denormals included
    }
    stereo::Pair chunk[kChunkSize];
    for (int i = 0; i < n; ++i)
        chunk[i] = stereo::Pair{left[i], right[i]};
    runActiveSections(active, count, chunk, n);
    for (int i = 0; i < n; ++i)
    {
        left[i] = static_cast<float>(chunk[i][0]); // already float values: exact
        right[i] = static_cast<float>(chunk[i][1]);
    }
    for (int k = 0; k < count; ++k)
    {
        settle(0, active[k]);
        settle(1, active[k]);
    }
}

void FilterBank::queueStereo(float* left, float* right, int n)
{
    const bool follows = left == queuedLeft + queued && right == queuedRight + queued && queued % kChunkSize == 0
                         && queued + n <= kLongestRun;
    if (queued > 0 && !follows)
        flushStereo();
    if (n <= 0)
    {
        filterStereo(left, right, n);
        return;
    }
    if (queued == 0)
    {
        queuedLeft = left;
        queuedRight = right;
    }
    queued += n;
}

void FilterBank::flushStereo()
{
    if (queued == 0)
        return;
    float* const left = queuedLeft;
    float* const right = queuedRight;
    const int n = queued;
    queued = 0;
    if (n > kChunkSize && !knownIdle && runQueue(left, right, n))
        return;
    for (int position = 0; position < n; position += kChunkSize)
        filterStereo(left + position, right + position, std::min(kChunkSize, n - position));
}

bool FilterBank::runsAcrossChunks(int (&active)[kNumFilters], int& count) const
{
    count = 0;
    for (int c = 0; c < kNumFilters; ++c)
    {
        const bool leftIdle = idle(0, c);
        if (leftIdle != idle(1, c) || (!leftIdle && gainApplied[c] == 0.0f))
            return false;
        if (!leftIdle)
            active[count++] = c;
    }
    return count > 0;
}

bool FilterBank::runQueue(float* left, float* right, int n)
{
    int active[kNumFilters];
    int count = 0;
    if (!runsAcrossChunks(active, count))
        return false;
    double statesBefore[kMaxChannels][kNumFilters][2];
    std::memcpy(statesBefore, biquadState, sizeof(biquadState));
    std::memcpy(runInput[0], left, static_cast<size_t>(n) * sizeof(float));
    std::memcpy(runInput[1], right, static_cast<size_t>(n) * sizeof(float));
    for (int position = 0; position < n; position += kSlab)
    {
        const int m = std::min(kSlab, n - position);
        for (int i = 0; i < m; ++i)
            slab[i] = stereo::Pair{left[position + i], right[position + i]};
        runActiveSections(active, count, slab, m);
        for (int i = 0; i < m; ++i)
        {
            left[position + i] = static_cast<float>(slab[i][0]); // already float values: exact
            right[position + i] = static_cast<float>(slab[i][1]);
        }
    }
    // A state that turned non-finite stays so to the end of the run (NaN and infinity never
    // become finite again here), where chunk by chunk it would have been cleared: run it so.
    for (int k = 0; k < count; ++k)
        for (const auto* channel : biquadState)
            if (!std::isfinite(channel[active[k]][0]) || !std::isfinite(channel[active[k]][1]))
            {
                std::memcpy(biquadState, statesBefore, sizeof(biquadState));
                std::memcpy(left, runInput[0], static_cast<size_t>(n) * sizeof(float));
                std::memcpy(right, runInput[1], static_cast<size_t>(n) * sizeof(float));
                return false;
            }
    return true;
}

void FilterBank::runActiveSections(const int* active, int count, stereo::Pair* chunk, int n)
{
    const stereo::Sections sections{biquadCoeffs, biquadState[0], biquadState[1]};
    int k = 0;
#ifdef VELMAR_WIDE_SECTIONS
    // Passes of up to six sections, of near-equal length (eleven run as six and five): more
    // sections in flight hide the recursions' latency until the arithmetic sets the pace, and each
    // pass pays a ramp of two ticks per section at both ends of the chunk.
    while (wideSections && count - k >= stereo::kWideMinSections)
    {
        const int remaining = count - k;
        const int passes = (remaining + stereo::kWideMaxSections - 1) / stereo::kWideMaxSections;
        const int length = (remaining + passes - 1) / passes;
        stereo::runWide(sections, active + k, length, chunk, n);
        k += length;
    }
#endif
    for (; count - k >= 2; k += 2)
        stereo::runTwo(sections, {active[k], active[k + 1]}, chunk, n);
    if (k < count)
        stereo::runOne(sections, active[k], chunk, n);
}
} // namespace velmar
