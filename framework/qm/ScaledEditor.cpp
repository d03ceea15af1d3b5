// qm::ScaledEditor and the UI-scale file. A missing, unreadable or foreign file means
// 100 %; a failure to write it is ignored, so the new scale simply is not remembered.
#include "ScaledEditor.h"

#include "Palette.h"

#include <cstdlib>

namespace qm
{
namespace
{
/** The stored scale: the file's leading integer after trimming, 85 or 75; anything else is 100 %. */
float readStoredScale()
{
    const auto text = uiScaleFile().loadFileAsString().trim();
    // Text without a leading number, including an empty string from a missing file, reads as 0 and
    // so falls through to 100 %.
    const int percent = std::atoi(text.toRawUTF8());
    if (percent == 85)
        return 0.85f;
    if (percent == 75)
        return 0.75f;
    return 1.0f;
}
} // namespace

juce::File uiScaleFile()
{
    // On macOS the base directory is the user's Library folder, hence the explicit "Application
    // Support" step.
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support")
        .getChildFile("Quillmoor")
        .getChildFile("window-size.txt");
}

ScaledEditor::ScaledEditor(juce::AudioProcessor& processorToUse, juce::AudioProcessorEditor* innerEditor)
    : juce::AudioProcessorEditor(processorToUse), inner(innerEditor)
{
    addAndMakeVisible(*inner);

    windowSizeButton.setColour(juce::TextButton::buttonColourId, kPanel);
    windowSizeButton.setColour(juce::TextButton::textColourOffId,
                               kCream.withAlpha(alphaByte(0xb2)));
    windowSizeButton.setTooltip("Window size");
    windowSizeButton.onClick = [this] { cycle(); };
    addAndMakeVisible(windowSizeButton);

    scale = readStoredScale();
    // This first call also gives the window its size, so the inner editor must already have its
    // own.
    apply();
}

ScaledEditor::~ScaledEditor() = default;

void ScaledEditor::paint(juce::Graphics& g)
{
    g.fillAll(kBg);
    g.setColour(kCream.withAlpha(alphaByte(0x0f)));
    g.fillRect(juce::Rectangle<int>(0, kTopBar - 1, getWidth(), 1)); // a faint rule under the bar
}

void ScaledEditor::resized()
{
    windowSizeButton.setBounds(getWidth() - 50, 4, 44, 18);
}

void ScaledEditor::childBoundsChanged(juce::Component* child)
{
    // apply() itself moves and transforms the inner editor, which lands here again; the flag stops
    // that recursion, while a resize by the inner editor still refits the window.
    if (child == inner.get() && !applying)
        apply();
}

void ScaledEditor::apply()
{
    applying = true;
    inner->setTopLeftPosition(0, 0);
    // Scaling comes before the translation, so the top bar's offset stays kTopBar pixels at every
    // scale.
    inner->setTransform(juce::AffineTransform::scale(scale).translated(0.0f, static_cast<float>(kTopBar)));

    const auto text = juce::String(juce::roundToInt(scale * 100.0f)) + "%";
    if (windowSizeButton.getButtonText() != text)
    {
        windowSizeButton.setButtonText(text);
        windowSizeButton.repaint();
    }

    // The inner width and height are unscaled, as the transform leaves them alone: 800 wide at
    // 0.75 makes a window 600 wide.
    setSize(juce::roundToInt(static_cast<float>(inner->getWidth()) * scale),
            juce::roundToInt(static_cast<float>(inner->getHeight()) * scale) + kTopBar);
    windowSizeButton.toFront(false);
    applying = false;
}

void ScaledEditor::cycle()
{
    // Steps 1.0 to 0.85 to 0.75 and back to 1.0; thresholds between the steps avoid comparing
    // floats for equality.
    scale = scale > 0.9f ? 0.85f : (scale > 0.8f ? 0.75f : 1.0f);
    const auto file = uiScaleFile();
    (void) file.getParentDirectory().createDirectory();
    (void) file.replaceWithText(juce::String(juce::roundToInt(scale * 100.0f)));
    apply();
}
} // namespace qm
