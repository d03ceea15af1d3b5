// The EQ curve every peer is asked to copy (Velmar's eleven sections, a few dB each) and how each
// peer's hosted parameters spell it.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace peers
{
enum class Shape
{
    lowShelf,
    peak,
    highShelf
};

struct Band
{
    Shape shape;
    double hz;
    double q;
    float gainDb;
};

/** Velmar's sections in order, low shelf first, each with a fixed gain of a few dB. */
const std::vector<Band>& targetLayout();

/** One parameter to set: its name as JUCE's hosting lists it, and the value as text (a number in
    the parameter's own units, or the label of a choice). */
struct Setting
{
    juce::String name;
    juce::String text;
};

struct Peer
{
    juce::String label;
    juce::String uri;
    std::vector<int> bands; // indices into targetLayout() that the peer has room for
    std::vector<Setting> settings;
};

/** The peers, each in its closest EQ variant, mono and stereo where the package has both. */
std::vector<Peer> peerList();

/** "90 Hz low shelf", for reports. */
juce::String describe(const Band& band);
} // namespace peers
