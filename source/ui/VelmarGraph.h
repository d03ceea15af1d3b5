// VelmarGraph: the EQ graph below the control panel: a rounded panel holding the plot (curves and
// limit handles) above the row of voice chips, refreshed about 30 times a second; across the
// plot's top, in orange, why there is no channel table when there is none, a voice library action
// that failed and what the library skipped; over it all, the library view when it is open.
#pragma once

#include "Processor.h"
#include "ui/GraphPlot.h"
#include "qm/Look.h"
#include "ui/GraphSource.h"
#include "ui/LibraryView.h"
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

    /** The header's button that opens the library view; shown while the library holds voices or
        skipped something (or the view is open). It must outlive the graph. */
    void attachLibraryButton(juce::Button& button);
    /** Opens the library view (reading the library's folder again) or closes it. */
    void showLibrary(bool shown);
    /** Shows the text of a library action that failed in the status for a few seconds. */
    void showActionProblem(const juce::String& text);

    /** Refresh ticks a failed action's text stays: about four seconds. */
    static constexpr int kActionProblemTicks = 120;

private:
    void refreshStatus();
    void refreshLibraryButton();

    GraphSource source; // before the parts that read it

public:
    GraphPlot plot;
    VoiceChipRow chips;
    juce::Label tableStatus; // shown only while there is something to say
    qm::Look look;           // the library view's and the chip menu's; before them, so it outlives them
    LibraryView libraryView;

private:
    juce::Button* libraryButton = nullptr;
    juce::String actionProblem;
    int actionProblemTicksLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmarGraph)
};
} // namespace velmar
