// Assembles the plug-in window: the panel's description, its meter and reset status, the header's
// voice library button, and the graph.
#include "ui/VelmarEditor.h"

#include "BinaryData.h"
#include "qm/Palette.h"

namespace velmar
{
namespace
{
constexpr float kMeterFullScaleDb = 18.0f;
}

VelmarEditor::VelmarEditor(VelmarProcessor& processor, std::unique_ptr<qm::Editor> ownedPanel)
    : juce::AudioProcessorEditor(processor), panel(std::move(ownedPanel)), graph(processor)
{
    // The graph goes in front: it paints and takes the mouse over the 4 shared pixels.
    addAndMakeVisible(*panel);
    addAndMakeVisible(graph);
}

VelmarEditor::~VelmarEditor() = default;

void VelmarEditor::paint(juce::Graphics& g)
{
    g.fillAll(qm::kBg);
}

void VelmarEditor::resized()
{
    const int panelHeight = panel->getHeight();
    panel->setBounds(0, 0, panel->getWidth(), panelHeight);
    graph.setBounds(0, panelHeight - kOverlap, getWidth(), getHeight() - panelHeight + kOverlap);
}

juce::AudioProcessorEditor* makeWindow(VelmarProcessor& processor)
{
    namespace p = params;
    const juce::StringArray ids{juce::String("!") + p::id(p::bypass), p::id(p::group), p::id(p::amount),
                                p::id(p::tol),   p::id(p::speed),  p::id(p::boost),
                                p::id(p::cut),   p::id(p::reset)};
    auto panel = std::make_unique<qm::Editor>(
        processor, processor.state, ids, "Velmar", "EQ", [&processor] { return processor.view().maxAppliedGain.load(); },
        kMeterFullScaleDb, [&processor] { return juce::String(processor.view().maxAppliedGain.load(), 1) + " dB"; },
        juce::ImageCache::getFromMemory(BinaryData::logo_png, BinaryData::logo_pngSize));

    qm::Editor::ButtonStatus resetStatus;
    resetStatus.paramId = p::id(p::reset);
    resetStatus.text = [&processor] { return juce::String(processor.handles.load(p::reset) > 0.5f ? "..." : "Reset"); };
    panel->buttonStatuses.push_back(resetStatus);

    // The header's slot holds the library button; the graph shows it once there is a library to see.
    auto libraryButton = std::make_unique<juce::TextButton>("LIBRARY");
    libraryButton->getProperties().set(qm::Look::kFlatProperty, true);
    auto& button = *libraryButton;
    panel->addChildComponent(button);
    panel->headerSlot = std::move(libraryButton);

    auto* editor = new VelmarEditor(processor, std::move(panel));
    editor->graph.attachLibraryButton(button);
    editor->setSize(editor->panel->getWidth(), editor->panel->getHeight() + VelmarEditor::kGraphHeight);
    return editor;
}
} // namespace velmar
