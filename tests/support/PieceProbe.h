// Tests open the engine's pieces here: their private state under its own names, as references,
// to set up a piece and to look at what no accessor publishes. Nothing outside the tests may.
#pragma once

#include "engine/FilterBank.h"
#include "engine/SlotMixer.h"
#include "engine/SpectralAnalyser.h"

namespace velmar
{
// The constructor binds every reference to the analyser's own member, so a write through the probe
// changes the analyser, and later changes in the analyser show here without probing again. The
// analyser must outlive the probe.
struct AnalyserProbe
{
    explicit AnalyserProbe(SpectralAnalyser& a)
        : sampleRate(a.sampleRate), fftSize(a.fftSize), hopSize(a.hopSize), fifoFill(a.fifoFill), fft(a.fft),
          inputFifo(a.inputFifo), analysisWindow(a.analysisWindow), windowedFrame(a.windowedFrame),
          spectrum(a.spectrum), magnitudes(a.magnitudes), acfBuffer(a.acfBuffer), bandBinStart(a.bandBinStart),
          bandBinEnd(a.bandBinEnd), bandBins(a.bandBins), powerScale(a.powerScale), speechPeak(a.speechPeak),
          noiseFloor(a.noiseFloor), floorFrames(a.floorFrames)
    {
    }

    double& sampleRate;
    int& fftSize;
    int& hopSize;
    int& fifoFill;
    // This refers to the owning pointer itself: resetting it or moving from it takes the transform
    // away from the analyser.
    std::unique_ptr<RealFft>& fft;
    std::vector<float>& inputFifo;
    std::vector<float>& analysisWindow;
    FftBuffer& windowedFrame;
    FftBuffer& spectrum;
    std::vector<float>& magnitudes;
    FftBuffer& acfBuffer;
    std::vector<int>& bandBinStart;
    std::vector<int>& bandBinEnd;
    std::vector<float>& bandBins;
    float& powerScale;
    float& speechPeak;
    // A reference to the whole array keeps its bound, so range loops work and a different length
    // does not compile.
    float (&noiseFloor)[kNumBands];
    int& floorFrames;
};

struct FilterBankProbe
{
    explicit FilterBankProbe(FilterBank& b)
        : sampleRate(b.sampleRate), gainCurrent(b.gainCurrent), gainApplied(b.gainApplied),
          biquadCoeffs(b.biquadCoeffs), biquadState(b.biquadState)
    {
    }

    double& sampleRate;
    float (&gainCurrent)[kNumFilters];
    float (&gainApplied)[kNumFilters];
    Biquad (&biquadCoeffs)[kNumFilters];
    // Indexed by channel, then section, then state: biquadState[1][3][0] is the first state of
    // section 3 in channel 1.
    double (&biquadState)[FilterBank::kMaxChannels][kNumFilters][2];
};

struct SlotMixerProbe
{
    explicit SlotMixerProbe(SlotMixer& m)
        : shares(m.shares), voiceWeights(m.voiceWeights), topSlot(m.topSlot), topShare(m.topShare)
    {
    }

    float (&shares)[kNumSlots];
    float (&voiceWeights)[kNumSlots];
    int& topSlot;
    float& topShare;
};

// The argument's type picks the overload. Returning by value copies only references, and the
// non-const parameter keeps temporaries out, whose members would be gone after the call.
inline AnalyserProbe probe(SpectralAnalyser& analyser)
{
    return AnalyserProbe(analyser);
}

inline FilterBankProbe probe(FilterBank& bank)
{
    return FilterBankProbe(bank);
}

inline SlotMixerProbe probe(SlotMixer& mixer)
{
    return SlotMixerProbe(mixer);
}
} // namespace velmar
