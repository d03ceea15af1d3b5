// The panel's meter bars at the right edge: the editor's own main meter and the client meters,
// each a component that draws its bar with the readout above and the caption below.
#pragma once

#include "RiseFall.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace qm
{
/** A client meter's description, filled by the owner; optionally draggable (setter). */
struct Meter
{
    juce::String name{};                    ///< caption under the bar
    std::function<float()> value{};         ///< required
    float low = 0.0f;                       ///< value at the bottom of the bar
    float high = 1.0f;                      ///< value at the top (full deflection if bipolar)
    std::function<juce::String()> text{};   ///< optional readout; text after "\n" is the caption
    std::function<float()> marker{};        ///< optional handle position
    std::function<void(float)> setter{};    ///< called while dragging
    std::function<void(bool)> gesture{};    ///< true when a drag starts, false when it ends
    bool bipolar = false;
    std::function<juce::Range<float>()> range{}; ///< optional shaded band (start, end)
    juce::String rangeLabel{};
    std::function<bool()> alert{}; ///< optional: orange bar while true
    float tickStep = 0.0f;         ///< 0 = no ticks
    bool fromTop = false;
    juce::Rectangle<int> bounds{}; ///< the bar, in the editor's coordinates; set on resize
};

/** The editor's own meter: a bar filled by the smoothed value over the full scale, hanging from
    the top or rising from the bottom, or a bipolar bar when range is set. */
class MainMeter : public juce::Component
{
public:
    MainMeter();

    /** Places the bar (in the parent's coordinates); the component takes the room around it for
        the readout and the caption. */
    void setBar(juce::Rectangle<int> barInParent);
    juce::Rectangle<int> bar() const { return barBounds; }
    /** One refresh tick: reads the value, smooths it (bipolar values are taken as they come) and
        repaints. */
    void refresh();
    float level() const { return smoothed.current(); }

    void paint(juce::Graphics& g) override;

    std::function<float()> value;       ///< in dB
    float fullScale = 1.0f;             ///< value of a full bar
    std::function<juce::String()> text; ///< optional readout; text after "\n" is the caption
    juce::String caption;               ///< under the bar unless the text gives one
    std::function<float()> range;       ///< optional: bipolar, deflecting by value / range
    float tickStep = 0.0f;              ///< 0 = no ticks
    std::function<float()> secondary;   ///< optional orange mark on the scale
    bool fromBottom = false;            ///< the bar and its scale rise from the bottom, not hang from the top

private:
    juce::Rectangle<int> barBounds;
    RiseFall smoothed{0.8f, 0.2f};
};

/** Draws the client meter meters[index] of its owner's list; the list may grow after the view is
    made, so it is read by index on every paint. The owner handles dragging. */
class MeterView : public juce::Component
{
public:
    MeterView(const std::vector<Meter>& meters, size_t index);

    /** Fits the component around the meter's bar and its texts. */
    void place();

    void paint(juce::Graphics& g) override;

private:
    const std::vector<Meter>& meters;
    size_t index;
};
} // namespace qm
