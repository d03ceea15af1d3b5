// Turns the dry mono mix into one measurement per hop: 25 calibrated third-octave band powers,
// the speech-band voice-activity decision and a per-band noise floor.
#pragma once

#include "engine/RealFft.h"
#include "engine/Constants.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace velmar
{
/** The magnitude of one FFT bin, equal to std::abs of the complex value for finite parts but
    inline: the squares of two floats are exact in double, leaving one rounded sum, one square
    root and one narrowing. (Where a part is infinite the library gives inf and this NaN; either
    way the frame is refused as non-finite.) */
inline float binMagnitude(float re, float im)
{
    const double r = re;
    const double i = im;
    return static_cast<float>(std::sqrt(r * r + i * i));
}

/** The analysis's two long loops, the window and the bins' magnitudes, compiled for one
    instruction set. Their operations are exact or correctly rounded in every set (products of
    floats, float squares summed in double, square roots), so every set gives the same bits. */
struct AnalysisKernels
{
    const char* name;
    void (*window)(const float* samples, const float* window, float* out, int n);
    /** count magnitudes from count interleaved (re, im) pairs. */
    void (*magnitudes)(const float* bins, float* out, int count);
};

/** The kernel sets this processor runs, the plain one first and the widest last; returns how many. */
int runnableAnalysisKernels(const AnalysisKernels** sets);

/** What one analysis frame hands to learning. */
struct AnalysisFrame
{
    float bandPower[kNumBands] = {}; // linear, a full-scale sine inside a band reads 1.0
    bool triggered = false;           // voice activity
    bool valid = false;               // false when the frame held a non-finite or absurd sample
};

class SpectralAnalyser
{
public:
    /** Sizes everything for the rate; allocates. The noise floor values are kept. */
    void prepare(double newSampleRate);

    bool isPrepared() const { return fft != nullptr; }

    /** Appends the mono mix of up to n samples (right may be null), stopping where the FIFO fills.
        Returns how many it took; a frame must run once isFull(). */
    int pushMix(const float* left, const float* right, int n)
    {
        const int taken = std::min(n, fftSize - fifoFill);
        float* destination = inputFifo.data() + fifoFill;
        if (right != nullptr)
            for (int i = 0; i < taken; ++i)
                destination[i] = (left[i] + right[i]) / 2.0f;
        else
            std::copy(left, left + taken, destination);
        fifoFill += taken;
        return taken;
    }

    /** Appends one sample; true when the FIFO is full and a frame must run. */
    bool push(float sample)
    {
        pushMix(&sample, nullptr, 1);
        return isFull();
    }

    bool isFull() const { return fifoFill == fftSize; }

    /** Runs a frame on the full FIFO: band powers, speech peak, voice activity, noise floor.
        Leaves the magnitudes of bins 0 to N/2 in `magnitudes` for the pitch search. */
    AnalysisFrame analyse();

    /** Drops the oldest hop, after learning has seen the frame. */
    void shift();

    /** Forgets the peak and makes the next frame re-initialise the floor (a voice reset). */
    void resetTracking();

    /** Frame period in seconds, single precision as the time constants use it. */
    float framePeriod() const { return static_cast<float>(hopSize) / static_cast<float>(sampleRate); }

    static int fftOrderFor(double sampleRate);

    double preparedRate() const { return sampleRate; }
    int frameSize() const { return fftSize; }
    int hop() const { return hopSize; }
    /** Samples still needed before the FIFO is full. */
    int samplesToFill() const { return fftSize - fifoFill; }
    /** The per-band noise floor and how many frames it has followed. */
    const float (&bandNoiseFloor() const)[kNumBands] { return noiseFloor; }
    int noiseFloorFrames() const { return floorFrames; }

    /** Runs the window and magnitude loops with this kernel set (one of runnableAnalysisKernels);
        prepare picks the widest. */
    void useKernels(const AnalysisKernels& set) { kernels = &set; }

    /** The lag of the last frame's pitch in samples, 0 when none was found (the pitch search
        over the magnitudes that analyse() left). */
    int pitchLag();

private:
    friend struct AnalyserProbe;

    double sampleRate = 48000.0;
    int fftSize = 4096;
    int hopSize = 2048;
    int fifoFill = 0;
    std::unique_ptr<RealFft> fft;
    const AnalysisKernels* kernels = nullptr; // the widest set the processor runs; set by prepare
    std::vector<float> inputFifo;
    std::vector<float> analysisWindow;
    FftBuffer windowedFrame;
    FftBuffer spectrum;            // bins 0 to N/2, interleaved (re, im)
    std::vector<float> magnitudes; // bins 0 to N/2
    FftBuffer acfBuffer;           // the pitch search's scratch
    std::vector<int> bandBinStart;
    std::vector<int> bandBinEnd;
    std::vector<float> bandBins; // pairs (bin index, overlap weight)

    float powerScale = 1.0f;
    float speechPeak = 0.0f;
    float noiseFloor[kNumBands] = {};
    int floorFrames = 0;

    void buildBandLayout();
};
} // namespace velmar
