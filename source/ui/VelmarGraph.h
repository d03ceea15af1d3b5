// VelmarGraph: the EQ graph below the control panel: applied and per-voice curves, the two limit
// handles and one chip per live voice; the mouse drags the limits and switches a voice's EQ.
#pragma once

#include "Processor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

class VelmarGraph : public juce::Component, public juce::Timer
{
public:
    explicit VelmarGraph(VelmarProcessor& processor);
    ~VelmarGraph() override;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    /** Repaints at the refresh rate; the graph has no other source of change notifications. */
    void timerCallback() override;

    /** The text a chip shows as the voice's name: "Mic n" for an automixer channel "#n-1", a fixed
        text for the whole-bus slot, any other name unchanged. */
    static juce::String chipName(int slot, const juce::String& voiceName);

    /** The second line of a chip: the learning state, or the bypass or trigger note. */
    static juce::String chipStatus(float progress, float pitchHz, bool off, bool showTrigger);

    /** The label of a limit handle: whole hertz below 1 kHz, kHz with one decimal above. */
    static juce::String limitText(float hz);

    // The plot of the last paint; the mouse maps positions with it.
    juce::Rectangle<float> plotArea;
    int dragHandle = -1;  // 0 low, 1 high, -1 none
    int hoverHandle = -1; // 0 low, 1 high, -1 none
    // Slot and rectangle of each chip of the last paint, in drawing order.
    std::vector<std::pair<int, juce::Rectangle<int>>> chipAreas;
    VelmarProcessor& processor;

private:
    struct Chip
    {
        int slot;
        float share;
        float progress;
    };

    static constexpr double kMinHz = 40.0;  // the plot's left edge
    static constexpr double kSpan = 500.0;  // right edge over left edge: 20 kHz / 40 Hz

    static const char* limitId(int handle);
    float rawValue(const char* id, float fallback) const;
    float limitHz(int handle) const;
    double drawingSampleRate() const;
    juce::String voiceName(int slot) const;
    float xForFrequency(double hz) const;
    float yForDb(double db) const;
    juce::Path responsePath(const float (&gainsDb)[velmar::kNumFilters]) const;

    void paintGrid(juce::Graphics& g) const;
    void paintShading(juce::Graphics& g, float lowHz, float highHz) const;
    void paintHandle(juce::Graphics& g, int handle, float hz, bool active) const;
    void paintCurves(juce::Graphics& g, const std::vector<Chip>& chips, int dominant) const;
    void paintChips(juce::Graphics& g, const std::vector<Chip>& chips, int dominant, float chipWidthSpace,
                    float chipTop, float chipHeight);

    int handleAt(juce::Point<float> position) const;
    int chipAt(juce::Point<int> position) const;
    juce::RangedAudioParameter* limitParameter(int handle) const;
    void toggleVoiceEq(int slot);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmarGraph)
};
