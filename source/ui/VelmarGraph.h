// VelmarGraph: the EQ graph below the control panel: a rounded panel holding the plot (curves and
// limit handles) above the row of voice chips, refreshed about 30 times a second; across the
// plot's top, in orange, why there is no channel table when there is none.
#pragma once

#include "Processor.h"
#include "ui/GraphPlot.h"
#include "ui/GraphSource.h"
#include "ui/VoiceChipRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmar
{

class VelmarGraph : public juce::Component, public juce::Timer
{
public:
    explicit VelmarGraph(VelmarProcessor& processor);
    ~VelmarGraph() override;

    void resized() override;
    void paint(juce::Graphics& g) override;

    /** Reads the voices and repaints at the refresh rate; the processor sends no notifications. */
    void timerCallback() override;

private:
    void refreshTableStatus();

    GraphSource source; // before the parts that read it

public:
    GraphPlot plot;
    VoiceChipRow chips;
    juce::Label tableStatus; // shown only while the processor has no channel table

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmarGraph)
};
} // namespace velmar
