// The EQ that acts on the audio: 11 fixed sections whose gains glide once per 32-sample chunk,
// filtered in place in double precision (transposed direct form II). Sections that sit at exactly
// 0 dB with dead states are skipped, so a flat bank leaves the signal bit-identical.
#pragma once

#include "engine/FilterDesign.h"
#include "engine/StereoSections.h"

namespace velmar
{
class FilterBank
{
public:
    static constexpr int kMaxChannels = 2;

    /** Designs every section for its current gain at the new rate and clears the states. */
    void prepare(double newSampleRate);

    /** Moves each gain one step towards its target (coefficient kappa), redesigning the sections
        that moved more than 0.02 dB. Returns the largest |gainApplied|. A step that would repeat
        one that moved nothing is skipped: the gains have settled. */
    float glide(const float (&targets)[kNumFilters], float kappa);

    /** Filters n samples of one channel in place. */
    void filter(int channel, float* samples, int n);

    /** Filters n samples of both channels in place (two separate buffers): the same result as
        filter(0, left, n) then filter(1, right, n), with the two channels computed side by side. */
    void filterStereo(float* left, float* right, int n);

    /** filterStereo() for one chunk of a block whose chunks follow each other in the same two
        buffers: the chunks are held, and run together by flushStereo(), by the next redesign
        (before the coefficients change) or by any other filtering call. A run of chunks across
        which no section is designed gives the same result as chunk after chunk, with the ramps
        of the wavefront paid once per run instead of once per chunk. */
    void queueStereo(float* left, float* right, int n);

    /** Filters whatever queueStereo() holds. */
    void flushStereo();

    /** The per-chunk gain coefficient for 80 ms smoothing at the given rate. */
    static float glideCoefficient(double sampleRate);

    /** The gain a section's coefficients were designed for, in dB. */
    float appliedGain(int section) const { return gainApplied[section]; }

    /** Every section flat with dead states: filtering skips them all. */
    bool isIdle() const;

    /** Starts the smoothed gains here, before prepare designs the sections: a bank that is
        already steady at these gains. */
    void startAt(const float (&gainsDb)[kNumFilters]);

    /** Whether stereo chunks run the 256-bit AVX kernels; prepare turns them on where the
        processor has AVX. Turning them off runs the 128-bit kernels every processor has. */
    bool usesWideSections() const { return wideSections; }
    void useWideSections(bool wide) { wideSections = wide; }

private:
    friend struct FilterBankProbe;

    double sampleRate = 48000.0;
    float gainCurrent[kNumFilters] = {}; // smoothed gains in dB
    float gainApplied[kNumFilters] = {}; // the gains the coefficients were designed for
    Biquad biquadCoeffs[kNumFilters];
    double biquadState[kMaxChannels][kNumFilters][2] = {};
    /** Stereo chunks use 256-bit AVX where the processor has it; set by prepare. */
    bool wideSections = false;
    /** The last stereo chunk found every section of both channels idle, and no section has been
        designed since: a flat bank then costs one test per chunk instead of 22. */
    bool knownIdle = false;

    static constexpr int kLongestRun = 1024; // samples a queue holds at most
    static constexpr int kSlab = 256;        // samples a run packs and filters at a time
    float* queuedLeft = nullptr;
    float* queuedRight = nullptr;
    int queued = 0;
    float runInput[kMaxChannels][kLongestRun] = {}; // a run's input, kept for the chunk-by-chunk way
    stereo::Pair slab[kSlab] = {};

    /** Everything a glide step reads, and what it returns, as the last step that changed
        nothing saw it: the same inputs again would change nothing again. */
    struct SettledStep
    {
        float targets[kNumFilters];
        float gainCurrent[kNumFilters];
        float gainApplied[kNumFilters];
        float kappa;
        float largest;
    };

    float glideStep(const float (&targets)[kNumFilters], float kappa);
    bool repeatsSettledStep(const float (&targets)[kNumFilters], float kappa) const;
    void design(int section);
    /** Flat with dead states on this channel: the section is skipped. */
    bool idle(int channel, int section) const;
    void runSection(int channel, int section, float* samples, int n);
    /** The sections listed in active, in order, over a chunk of (left, right) pairs. */
    void runActiveSections(const int* active, int count, stereo::Pair* chunk, int n);
    /** Whether chunk boundaries may be ignored: every section that runs has a gain other than
        0 dB on both channels, so no chunk's end clears a dying state. */
    bool runsAcrossChunks(int (&active)[kNumFilters], int& count) const;
    /** The queued chunks as one run; false, with buffers and states as they were, when a state
        turned non-finite, which chunk by chunk would have been cleared at its chunk's end. */
    bool runQueue(float* left, float* right, int n);
    /** After a chunk: clears non-finite states, and the states of a flat section once they died out. */
    void settle(int channel, int section);

    SettledStep settled{};
    bool hasSettled = false;
};
} // namespace velmar
