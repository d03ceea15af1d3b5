// qm::KnobOverlay: the client's arcs drawn over one knob: a level growing back from the end of
// its travel, a peak-held threshold in the knob's units, and an outer meter ring.
#pragma once

#include "RiseFall.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace qm
{
/** Lies over its slider and never takes the mouse. The editor adds the arcs and lays it out; the
    overlay polls and smooths its arcs on refresh() and only draws them in paint(). Arcs draw in
    the order level, threshold, meter, whatever the order they were added in. */
class KnobOverlay : public juce::Component
{
public:
    enum class Kind
    {
        level,     ///< source 0..1, growing backwards from the end of the travel
        threshold, ///< source in the knob's units, held at its peak, orange above the setting
        meter,     ///< source / scale, an outer ring filled from the end
    };

    explicit KnobOverlay(juce::Slider& slider);

    void addArc(Kind kind, std::function<float()> source, float scale = 1.0f);
    /** Covers the slider. */
    void place();
    /** One refresh tick: reads every source, smooths the levels and repaints. */
    void refresh();
    void paint(juce::Graphics& g) override;

    juce::Slider& slider;

private:
    struct Arc
    {
        Kind kind;
        std::function<float()> source;
        float scale;
        float level = 0.0f;
        RiseFall smoothed;
    };
    std::vector<Arc> arcs;
};
} // namespace qm
