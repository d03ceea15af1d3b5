// qm::ShareMeter: a row of labelled bars, each a share (0..1) of something the bars divide among
// themselves, one or more of them highlighted. A bar rises at once and falls back as the panel's
// other meters do; it keeps its level by its key while bars come and go around it.
#pragma once

#include "RiseFall.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace qm
{
class ShareMeter : public juce::Component
{
public:
    struct Bar
    {
        int key = 0;              ///< identifies the bar across refreshes
        juce::String label{};     ///< under the bar
        float value = 0.0f;       ///< 0..1; anything else is clamped, NaN reads 0
        bool highlighted = false; ///< drawn in the accent colour, its label bold
    };

    ShareMeter();

    /** Read on every refresh; the bars are drawn left to right in its order. */
    std::function<std::vector<Bar>()> source;
    /** Top-left, above the bars. */
    juce::String caption;
    /** Shown in place of the bars while the source gives none. */
    juce::String emptyText;

    /** One refresh tick: reads the source, smooths each bar and repaints. */
    void refresh();

    size_t size() const { return shown.size(); }
    const Bar& bar(size_t index) const { return shown[index].bar; }
    /** The smoothed level of bar index (0..1). */
    float level(size_t index) const { return shown[index].smoothed.current(); }
    /** Where bar index stands at full scale, in this component's coordinates. */
    juce::Rectangle<int> barArea(size_t index) const;

    void paint(juce::Graphics& g) override;

    static constexpr int kMaxBarWidth = 44;
    static constexpr int kMinGap = 4;

private:
    /** The bar's slot: the bar in its middle, its texts across the whole width. */
    juce::Rectangle<int> slotArea(size_t index) const;

    struct Shown
    {
        Bar bar;
        RiseFall smoothed{0.8f, 0.2f};
    };
    std::vector<Shown> shown;
};
} // namespace qm
