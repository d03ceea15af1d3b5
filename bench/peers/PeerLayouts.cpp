// Each peer's spelling of Velmar's layout. Names and units come from the peers' own LV2 metadata
// (lv2info); a peer with fewer sections leaves out the bands missing from its band list.
#include "PeerLayouts.h"

#include "engine/Constants.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>

namespace peers
{
namespace
{
constexpr double kPeakQ = 1.5;
constexpr double kShelfQ = 0.7071067811865476; // the cookbook shelf with slope 1, as Velmar's

// A few dB up and down, alternating, so no two neighbours merge into one broad bump.
constexpr float kGainsDb[velmar::kNumFilters]{3, -2, 4, -3, 2, -4, 3, -2, 4, -3, 2};

// Bands a ten-section peer carries: all but the 6.3 kHz peak, the one nearest another band on a
// log scale after the shelves.
const std::vector<int> kTenBands{0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
// fil4 has a low shelf, four peaks and a high shelf; the peaks go to every other band so the
// curve still spans the speech range.
const std::vector<int> kFil4Bands{0, 2, 4, 6, 8, 10};

juce::String number(double value)
{
    return juce::String(value, 4);
}

juce::String linearGain(float gainDb)
{
    return number(juce::Decibels::decibelsToGain(static_cast<double>(gainDb)));
}

/** Bandwidth in octaves of a peak with quality factor q (the cookbook's relation). */
double octaves(double q)
{
    return 2.0 / std::log(2.0) * std::asinh(1.0 / (2.0 * q));
}

/** fil4's "Bandwidth" for a peak of quality factor q. Its metadata gives no unit; measured with
    sines, a value of the octave bandwidth over pi matches the cookbook peak within 0.1 dB. */
double fil4Bandwidth(double q)
{
    return octaves(q) / juce::MathConstants<double>::pi;
}

/** The settings for the peer's section-th section (0-based) carrying band. */
using Spelling = std::function<std::vector<Setting>(int section, const Band& band)>;

Peer makePeer(const juce::String& label, const juce::String& uri, std::vector<int> bands, const Spelling& spell)
{
    Peer peer{label, uri, std::move(bands), {}};
    for (size_t s = 0; s < peer.bands.size(); ++s)
        for (auto& setting : spell(static_cast<int>(s), targetLayout()[static_cast<size_t>(peer.bands[s])]))
            peer.settings.push_back(std::move(setting));
    return peer;
}

// LSP Parametric Equalizer: sixteen numbered filters with a type choice, linear gain and Q.
std::vector<Setting> lsp(int section, const Band& band)
{
    const auto n = juce::String(section);
    const char* type = band.shape == Shape::lowShelf ? "Lo-shelf" : band.shape == Shape::peak ? "Bell" : "Hi-shelf";
    return {{"Filter type " + n, type},
            {"Frequency " + n, number(band.hz)},
            {"Gain " + n, linearGain(band.gainDb)},
            {"Quality factor " + n, number(band.q)}};
}

// x42 fil4: a low shelf, four peaks ("Section 1".."4") and a high shelf.
std::vector<Setting> fil4(int section, const Band& band)
{
    const auto gain = number(band.gainDb);
    if (band.shape == Shape::lowShelf)
        return {{"Lowshelf", "1"}, {"Lowshelf Frequency", number(band.hz)}, {"Lowshelf Gain", gain}};
    if (band.shape == Shape::highShelf)
        return {{"Highshelf", "1"}, {"Highshelf Frequency", number(band.hz)}, {"Highshelf Gain", gain}};
    const auto n = juce::String(section); // sections 1..4 follow the low shelf at 0
    return {{"Section " + n, "1"},
            {"Frequency " + n, number(band.hz)},
            {"Bandwidth " + n, number(fil4Bandwidth(band.q))},
            {"Gain " + n, gain}};
}

// eq10q: ten numbered filters; its type numbers carry no labels in the metadata. Its defaults
// (a 60 Hz type 9, 7.7 kHz type 10, peaks type 11) give them; the response check confirms.
std::vector<Setting> eq10q(int section, const Band& band)
{
    constexpr int kLowShelfType = 9, kHighShelfType = 10, kPeakType = 11;
    const int type = band.shape == Shape::lowShelf ? kLowShelfType
                     : band.shape == Shape::peak   ? kPeakType
                                                   : kHighShelfType;
    const auto prefix = "Filter " + juce::String(section + 1) + " ";
    return {{prefix + "Type", juce::String(type)},
            {prefix + "Freq", number(band.hz)},
            {prefix + "Q", number(band.q)},
            {prefix + "Gain", number(band.gainDb)},
            {prefix + "Enable", "1"}};
}

// calf 12-band: a low and a high shelf ("L", "H") and eight peaks "1".."8", linear levels.
std::vector<Setting> calf(int section, const Band& band)
{
    juce::String active, suffix, q;
    if (band.shape == Shape::lowShelf)
        active = "LS Active", suffix = "L", q = "LS Q";
    else if (band.shape == Shape::highShelf)
        active = "HS Active", suffix = "H", q = "HS Q";
    else
        suffix = juce::String(section), active = "F" + suffix + " Active", q = "Q " + suffix;
    return {{active, "ON"},
            {"Level " + suffix, linearGain(band.gainDb)},
            {"Freq " + suffix, number(band.hz)},
            {q, number(band.q)}};
}
} // namespace

const std::vector<Band>& targetLayout()
{
    static const std::vector<Band> layout = [] {
        std::vector<Band> bands;
        for (int c = 0; c < velmar::kNumFilters; ++c)
        {
            const auto shape = c == 0 ? Shape::lowShelf : c == velmar::kNumFilters - 1 ? Shape::highShelf : Shape::peak;
            bands.push_back({shape, velmar::kFiltHz[static_cast<size_t>(c)], shape == Shape::peak ? kPeakQ : kShelfQ,
                             kGainsDb[c]});
        }
        return bands;
    }();
    return layout;
}

std::vector<Peer> peerList()
{
    std::vector<int> all;
    for (int c = 0; c < velmar::kNumFilters; ++c)
        all.push_back(c);
    const juce::String lspBase = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_";
    const juce::String fil4Base = "http://gareus.org/oss/lv2/fil4#";
    const juce::String eq10qBase = "http://eq10q.sourceforge.net/eq/eq10q";
    return {makePeer("LSP para x16 mono", lspBase + "mono", all, lsp),
            makePeer("LSP para x16 stereo", lspBase + "stereo", all, lsp),
            makePeer("x42 fil4 mono", fil4Base + "mono", kFil4Bands, fil4),
            makePeer("x42 fil4 stereo", fil4Base + "stereo", kFil4Bands, fil4),
            makePeer("eq10q mono", eq10qBase + "m", kTenBands, eq10q),
            makePeer("eq10q stereo", eq10qBase + "s", kTenBands, eq10q),
            makePeer("calf EQ 12-band", "http://calf.sourceforge.net/plugins/Equalizer12Band", kTenBands, calf)};
}

juce::String describe(const Band& band)
{
    const char* shape = band.shape == Shape::lowShelf ? "low shelf" : band.shape == Shape::peak ? "peak" : "high shelf";
    return juce::String(band.hz, 0) + " Hz " + shape;
}
} // namespace peers
