// GraphPlot: the EQ plot of the graph: level and frequency grids, the applied curve and the other
// voices' curves, and the two limit handles the mouse drags.
#pragma once

#include "ui/GraphSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmar
{

class GraphPlot : public juce::Component
{
public:
    explicit GraphPlot(GraphSource& source);

    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

    /** The label of a limit handle: whole hertz below 1 kHz, kHz with one decimal above. */
    static juce::String limitText(float hz);

    /** The plot inside the labels, set by resized(); the mouse maps positions with it. */
    juce::Rectangle<float> plotArea;
    int dragHandle = -1;  // 0 low, 1 high, -1 none
    int hoverHandle = -1; // 0 low, 1 high, -1 none

    static constexpr double kMinHz = 40.0; // the plot's left edge
    static constexpr double kSpan = 500.0; // right edge over left edge: 20 kHz / 40 Hz

private:
    float xForFrequency(double hz) const;
    float yForDb(double db) const;
    juce::Path responsePath(const GraphSource::Gains& gainsDb) const;

    void paintGrid(juce::Graphics& g) const;
    void paintShading(juce::Graphics& g, float lowHz, float highHz) const;
    void paintHandle(juce::Graphics& g, int handle, float hz, bool active) const;
    void paintCurves(juce::Graphics& g) const;

    int handleAt(juce::Point<float> position) const;

    GraphSource& source;
};
} // namespace velmar
