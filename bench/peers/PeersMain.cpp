// velmar-peers: times Velmar's LV2 beside peer EQ plug-ins from Debian, all loaded through JUCE's
// LV2 hosting in one process, on the same speech at 48 kHz, and prints ns per frame and ratios.
#include "Configure.h"
#include "Hosting.h"
#include "PeerLayouts.h"
#include "Playback.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSizes[]{64, 512};
constexpr double kSpeechSeconds = 20.0;
constexpr double kLearnSeconds = 10.0;  // Velmar's default learning time is 8 s
constexpr int kPasses = 7; // timed passes of each peer, each between passes of Velmar; the best counts
constexpr float kSteadyLevelDb = -70.0f; // below the analyser's -55 dB voice floor: no frame learns

// The talker: a low male-like voice with an open vowel's first two resonances, peaking at -6 dBFS.
constexpr double kTalkerF0 = 120.0, kTalkerF1 = 700.0, kTalkerF2 = 1220.0;
constexpr float kTalkerPeak = 0.5f;

// The targets reported beside the table (not enforced): Velmar against LSP's stereo x16.
constexpr double kSteadyTarget = 0.8, kLearningTarget = 1.2;
const juce::String kTargetPeer = "LSP para x16 stereo";

const juce::String kHarness = "harness (copy only)";
const juce::String kVelmarSteady = "Velmar steady";
const juce::String kVelmarLearning = "Velmar learning";

struct Case
{
    juce::String label;
    std::unique_ptr<juce::AudioPluginInstance> plugin; // none: the harness alone, copying only
    int channels = 2;
    int blockSize = 0;
    const juce::AudioBuffer<float>* source = nullptr;
    std::vector<double> nsPerFrame;
    double changeDb = 0.0; // energy of output minus input, relative to the input
};

juce::AudioBuffer<float> stereo(const std::vector<float>& mono, float gain)
{
    const int frames = static_cast<int>(mono.size());
    juce::AudioBuffer<float> buffer(2, frames);
    for (int c = 0; c < 2; ++c)
    {
        buffer.copyFrom(c, 0, mono.data(), frames);
        buffer.applyGain(c, 0, frames, gain);
    }
    return buffer;
}

/** One untimed pass that also measures how much the plug-in changes the signal: the Velmar rows
    show its learned curve is in effect, a peer's that its settings are. */
void measureChange(Case& c)
{
    juce::AudioBuffer<float> work(c.channels, c.blockSize);
    juce::MidiBuffer midi;
    double input = 0.0, difference = 0.0;
    peers::play(c.plugin.get(), *c.source, work, midi, [&](int start, int frames, const juce::AudioBuffer<float>& out) {
        for (int i = 0; i < frames; ++i)
        {
            const double in = c.source->getSample(0, start + i);
            input += in * in;
            difference += juce::square(out.getSample(0, i) - in);
        }
    });
    c.changeDb = difference > 0.0 ? 10.0 * std::log10(difference / input) : -std::numeric_limits<double>::infinity();
}

struct Material
{
    juce::AudioBuffer<float> speech, quiet, learn;
};

Material makeMaterial()
{
    const int frames = static_cast<int>(kSpeechSeconds * kSampleRate);
    const auto talker = testsignals::talker(kTalkerF0, kTalkerF1, kTalkerF2, kTalkerPeak, frames, kSampleRate);
    const auto learnEnd = talker.begin() + static_cast<std::ptrdiff_t>(kLearnSeconds * kSampleRate);
    return {stereo(talker, 1.0f), stereo(talker, juce::Decibels::decibelsToGain(kSteadyLevelDb)),
            stereo({talker.begin(), learnEnd}, 1.0f)};
}

/** Every case at every block size, in table order; the peers' settings are reported once. Only
    the cases whose label contains only are kept. */
std::vector<Case> loadCases(juce::AudioPluginFormatManager& manager, const Material& material, const juce::String& only)
{
    auto wanted = [&](const juce::String& label) { return label.containsIgnoreCase(only); };
    const auto list = peers::peerList();
    std::vector<Case> cases;
    for (int blockSize : kBlockSizes)
    {
        auto load = [&](const juce::String& uri) {
            juce::String error;
            auto plugin = host::loadPlugin(manager, "LV2", uri, kSampleRate, blockSize, error);
            if (plugin == nullptr)
                std::printf("not loaded: %s (%s)\n", uri.toRawUTF8(), error.toRawUTF8());
            else
                plugin->prepareToPlay(kSampleRate, blockSize);
            return plugin;
        };
        if (wanted(kHarness))
            cases.push_back({kHarness, nullptr, 2, blockSize, &material.speech, {}});
        for (const auto& name : {kVelmarSteady, kVelmarLearning})
            if (!wanted(name))
                continue;
            else if (auto plugin = load(VELMAR_LV2_URI))
            {
                const int channels = peers::channelsOf(*plugin);
                juce::AudioBuffer<float> work(channels, blockSize);
                juce::MidiBuffer midi;
                peers::play(plugin.get(), material.learn, work, midi);
                const auto* source = name == kVelmarSteady ? &material.quiet : &material.speech;
                cases.push_back({name, std::move(plugin), channels, blockSize, source, {}});
            }
        for (const auto& peer : list)
            if (!wanted(peer.label))
                continue;
            else if (auto plugin = load(peer.uri))
            {
                const auto results = peers::applySettings(*plugin, peer.settings);
                const int channels = peers::channelsOf(*plugin);
                if (blockSize == kBlockSizes[0])
                {
                    std::printf("%s <%s>: %s\n", peer.label.toRawUTF8(), peer.uri.toRawUTF8(),
                                channels == 1 ? "mono (the mono variant: one channel of the speech)" : "stereo");
                    for (const auto& line : peers::describeSettings(peer, results))
                        std::printf("  %s\n", line.toRawUTF8());
                    std::printf("  %s\n", peers::describeResponse(*plugin, peer, kSampleRate).toRawUTF8());
                }
                cases.push_back({peer.label, std::move(plugin), channels, blockSize, &material.speech, {}});
            }
    }
    return cases;
}

bool isVelmar(const Case& c)
{
    return c.label == kVelmarSteady || c.label == kVelmarLearning;
}

double best(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

/** How far the passes spread: the median pass above the best, as a percentage. Velmar's passes
    are many more than a peer's, so their slowest says more about the machine than about it. */
double spreadPercent(std::vector<double> values)
{
    const double fastest = best(values);
    if (fastest <= 0.0)
        return 0.0;
    std::sort(values.begin(), values.end());
    return 100.0 * (values[values.size() / 2] / fastest - 1.0);
}

/** Warms every case up untimed (settles parameter smoothing and caches), then times the passes so
    that each other case's pass sits between two passes of Velmar at the same block size: Velmar
    steady, Velmar learning, then the other. A ratio of best passes then compares passes taken
    under the same conditions, and a slow moment of the machine cannot favour either side. */
void timeCases(std::vector<Case>& cases)
{
    std::vector<juce::AudioBuffer<float>> work;
    for (const auto& c : cases)
        work.emplace_back(c.channels, c.blockSize);
    juce::MidiBuffer midi;
    auto timePass = [&](size_t i) {
        const auto ns = peers::play(cases[i].plugin.get(), *cases[i].source, work[i], midi);
        cases[i].nsPerFrame.push_back(static_cast<double>(ns) / cases[i].source->getNumSamples());
    };
    for (size_t i = 0; i < cases.size(); ++i)
        peers::play(cases[i].plugin.get(), *cases[i].source, work[i], midi);
    for (int pass = 0; pass < kPasses; ++pass)
        for (size_t other = 0; other < cases.size(); ++other)
        {
            if (isVelmar(cases[other]))
                continue;
            for (size_t v = 0; v < cases.size(); ++v)
                if (isVelmar(cases[v]) && cases[v].blockSize == cases[other].blockSize)
                    timePass(v);
            timePass(other);
        }
}

juce::String ratio(double numerator, double denominator)
{
    return denominator > 0.0 ? juce::String(numerator / denominator, 2) + "x" : "-";
}

void printTable(const std::vector<Case>& cases)
{
    std::map<int, double> steady, learning;
    for (const auto& c : cases)
    {
        if (c.label == kVelmarSteady)
            steady[c.blockSize] = best(c.nsPerFrame);
        if (c.label == kVelmarLearning)
            learning[c.blockSize] = best(c.nsPerFrame);
    }
    std::printf("\n| plug-in | channels | block | ns per frame | spread | vs Velmar steady | vs Velmar learning | out-in dB |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const auto& c : cases)
    {
        const double ns = best(c.nsPerFrame);
        std::printf("| %s | %s | %d | %.1f | %.0f %% | %s | %s | %s |\n", c.label.toRawUTF8(),
                    c.channels == 1 ? "mono" : "stereo", c.blockSize, ns, spreadPercent(c.nsPerFrame),
                    ratio(ns, steady[c.blockSize]).toRawUTF8(), ratio(ns, learning[c.blockSize]).toRawUTF8(),
                    c.plugin != nullptr ? juce::String(c.changeDb, 1).toRawUTF8() : "");
    }
    std::printf("\nTargets (reported, not enforced), Velmar stereo against %s, best passes:\n", kTargetPeer.toRawUTF8());
    for (const auto& c : cases)
        if (c.label == kTargetPeer)
        {
            const double lsp = best(c.nsPerFrame);
            const double s = steady[c.blockSize] / lsp, l = learning[c.blockSize] / lsp;
            std::printf("  block %3d: steady %.2fx (at most %.1fx: %s), learning %.2fx (at most %.1fx: %s)\n",
                        c.blockSize, s, kSteadyTarget, s <= kSteadyTarget ? "met" : "missed", l, kLearningTarget,
                        l <= kLearningTarget ? "met" : "missed");
        }
}
} // namespace

int main(int argc, char** argv)
{
    if (host::usePrivateHome(VELMAR_LV2_BUNDLE).empty())
    {
        std::fprintf(stderr, "velmar-peers: cannot make a private HOME for the LV2 bundle\n");
        return 1;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    // A host's audio thread flushes denormals; so do the timed passes, for every plug-in alike.
    juce::ScopedNoDenormals noDenormals;

    std::printf("velmar-peers: %.0f kHz, %.0f s of speech-like talker (f0 %.0f Hz) in both channels, %d timed "
                "passes per peer,\n"
                "each between passes of Velmar; the best pass's thread CPU ns per frame (a frame: one sample on every\n"
                "channel), and the spread: the median pass above the best.\n"
                "Velmar first learns %.0f s of the talker; \"steady\" then plays it at %.0f dB (no frame learns, "
                "the learned\ncurve stays applied), \"learning\" at full level.\n\n",
                kSampleRate / 1000.0, kSpeechSeconds, kTalkerF0, kPasses, kLearnSeconds, kSteadyLevelDb);

    const auto material = makeMaterial();
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    // An argument keeps only the cases whose label contains it, for profiling one plug-in.
    auto cases = loadCases(manager, material, argc > 1 ? argv[1] : "");
    timeCases(cases);
    for (auto& c : cases)
        measureChange(c);
    printTable(cases);
    return 0;
}
