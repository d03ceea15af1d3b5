// qm::ScaledEditor: the outermost editor. It shows another editor scaled to 100, 85 or 75 % below
// a 26-pixel top bar whose button cycles the scale, and remembers the choice in a one-line file
// shared by every instance (qm::uiScaleFile). It also shows the tooltips of everything inside it.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qm
{
/** "window-size.txt" in the folder "Quillmoor" of the folder "Application Support" of JUCE's user
    application data directory (~/Library on macOS, ~/.config on Linux). Holds "100", "85" or "75".
    Nothing is created by asking for it. */
juce::File uiScaleFile();

class ScaledEditor : public juce::AudioProcessorEditor
{
public:
    /** inner must not be null; it is owned from here on. */
    ScaledEditor(juce::AudioProcessor& processor, juce::AudioProcessorEditor* inner);
    ~ScaledEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged(juce::Component* child) override;

    /** Lays out and sizes everything for the current scale; re-entry from its own changes is
        blocked by applying. */
    void apply();

    static constexpr int kTopBar = 26;
    /** How long the pointer rests on a control before its tooltip shows (JUCE's usual delay). */
    static constexpr int kTooltipDelayMs = 700;

    std::unique_ptr<juce::AudioProcessorEditor> inner;
    juce::TextButton windowSizeButton;
    float scale = 1.0f;
    bool applying = false;
    /** Shows the tooltips of every control in the window, the panel's included. A plug-in has no
        application-wide tooltip window, so the outermost editor owns one, as a child so that it
        stays inside the host's window. Declared last: it goes before the controls it points at. */
    juce::TooltipWindow tooltipWindow{this, kTooltipDelayMs};

private:
    void cycle();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScaledEditor)
};
} // namespace qm
