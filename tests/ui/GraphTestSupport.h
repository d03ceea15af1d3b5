// Helpers for the graph's tests: make a processor look as if voices were live (the learning
// engine is not needed for pictures), render a component as it sits in the editor, save PNGs
// and build synthetic mouse events.
#pragma once

#include "Processor.h"
#include "ui/VelmarGraph.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace velmar::test
{
/** What one live slot publishes. */
struct LiveVoice
{
    int slot = 0;
    const char* name = "";
    float share = 0.0f;
    float progress = 0.0f;
    float pitchHz = 0.0f;
    std::array<float, kNumFilters> gains{};
};

/** Publishes the voice as the engine would: active flag, share, progress, pitch, curve and name. */
void makeLive(velmar::VelmarProcessor& processor, const LiveVoice& voice);

/** Publishes the gains the filter bank currently applies. */
void setApplied(velmar::VelmarProcessor& processor, const std::array<float, kNumFilters>& gains);

/** Sets a parameter in its own units (Hz, %, choice index), as a host would. */
void setParameter(velmar::VelmarProcessor& processor, const char* id, float value);
float parameterValue(velmar::VelmarProcessor& processor, const char* id);

/** The component's snapshot over the editor's background, so translucent fills show as a user
    sees them. */
juce::Image renderOnBackground(juce::Component& component);

/** Writes the image into the test artefacts folder; returns the file written. */
juce::File savePng(const juce::Image& image, const juce::String& fileName);

/** A mouse event at a position in the component, with the given click count and buttons. */
juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position, int clicks = 1,
                         juce::ModifierKeys modifiers = {});

/** The colour a stack of fills leaves, bottom first (the first should be opaque). */
juce::Colour composite(std::initializer_list<juce::Colour> layers);

/** Passes when every channel of actual is within tolerance of expected. */
::testing::AssertionResult coloursNear(juce::Colour actual, juce::Colour expected, int tolerance);

/** Pixels in area whose red exceeds their blue by a wide margin: the handles' orange, not the
    cream grid or the dark panel. */
int orangePixels(const juce::Image& image, juce::Rectangle<int> area);

/** Names parameterised cases after their `what` text, with underscores for spaces. */
struct CaseName
{
    template <typename Info>
    std::string operator()(const Info& info) const
    {
        return juce::String(info.param.what).replaceCharacter(' ', '_').toStdString();
    }
};

/** A graph at the editor's default size on a fresh processor. */
class GraphFixture : public ::testing::Test
{
protected:
    static constexpr int kWidth = 988;  // the editor's width at 100 %
    static constexpr int kHeight = 304; // the graph's height in that editor

    GraphFixture() { graph.setSize(kWidth, kHeight); }

    /** One refresh tick, then the graph's picture. */
    juce::Image paint();

    /** Where the graph should put a frequency and a level, from the plot's layout. */
    float xAt(double hz) const;
    float yAt(double db) const;

    /** The chips' slots and rectangles in the graph's coordinates. */
    std::vector<std::pair<int, juce::Rectangle<int>>> chipAreas() const;

    /** The part of the graph (plot or chip row) under a position, as the mouse would find it. */
    juce::Component& partAt(juce::Point<float> position);

    /** A press and release at a position in the graph, handed to the part under it. */
    void click(juce::Point<float> position);
    /** A move to a position in the graph: the part under it gets the move, the plot an exit when
        the pointer leaves it. Returns the part. */
    juce::Component& move(juce::Point<float> position);

    velmar::VelmarProcessor processor;
    velmar::VelmarGraph graph{processor};
};
} // namespace velmar::test
