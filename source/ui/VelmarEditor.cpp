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
constexpr int kLibraryButtonGap = 6; // between the library button and the bypass button

/** The header slot's content: the library button, clear of the bypass button on its right. */
class LibraryButtonSlot : public juce::Component
{
public:
    LibraryButtonSlot()
    {
        button.getProperties().set(qm::Look::kFlatProperty, true);
        addChildComponent(button); // the graph shows it once there is a library to see
        setInterceptsMouseClicks(false, true);
    }
    void resized() override { button.setBounds(getLocalBounds().withTrimmedRight(kLibraryButtonGap)); }

    juce::TextButton button{"LIBRARY"};
};
} // namespace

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

    auto librarySlot = std::make_unique<LibraryButtonSlot>();
    auto& libraryButton = librarySlot->button;
    panel->headerSlot = std::move(librarySlot);

    auto* editor = new VelmarEditor(processor, std::move(panel));
    editor->graph.attachLibraryButton(libraryButton);
    editor->setSize(editor->panel->getWidth(), editor->panel->getHeight() + VelmarEditor::kGraphHeight);
    return editor;
}
} // namespace velmar
