// The plug-in's own window: the framework's control panel above the EQ graph.
#pragma once

#include "Processor.h"
#include "qm/Editor.h"
#include "ui/VelmarGraph.h"

#include <memory>

namespace velmar
{

class VelmarEditor : public juce::AudioProcessorEditor
{
public:
    /** Takes over the panel; the graph is built here and sits in front of it. */
    VelmarEditor(VelmarProcessor& processor, std::unique_ptr<qm::Editor> panel);
    ~VelmarEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** How far the graph reaches up over the panel's bottom edge. */
    static constexpr int kOverlap = 4;
    /** The graph's height below the panel at the window's own size. */
    static constexpr int kGraphHeight = 300;

    std::unique_ptr<qm::Editor> panel;
    VelmarGraph graph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmarEditor)
};

/** The window, assembled: the panel's controls, meter and reset status, then the graph. */
juce::AudioProcessorEditor* makeWindow(VelmarProcessor& processor);
} // namespace velmar
