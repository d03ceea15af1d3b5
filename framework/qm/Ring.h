// qm::Ring: the soft halo a client places around a knob, glowing with the smoothed level of its
// source.
#pragma once

#include "Palette.h"
#include "RiseFall.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qm
{
/** The editor places the ring around its knob and shows or hides it; the ring polls and smooths
    its own level on refresh(). It never takes the mouse. */
class Ring : public juce::Component
{
public:
    Ring(std::function<float()> valueSource = {}, float scale = 1.0f);

    /** One refresh tick: reads the source, smooths the level and repaints. */
    void refresh();
    /** The smoothed level, 0..1. */
    float level() const { return smoothed.current(); }

    void paint(juce::Graphics& g) override;

    std::function<float()> source; ///< polled on every refresh
    float fullScale = 1.0f;        ///< source value that lights the ring fully
    juce::Colour colour = kCyan;   ///< the ring's hue

private:
    RiseFall smoothed{0.8f, 0.2f};
};
} // namespace qm
