// qm::Editor refresh: the 33 ms timer that follows the processor and the owner's callbacks, and
// ticks every component that shows a level. Texts, colours, alpha and enablement are written only
// when they change (JUCE's setAlpha and setEnabled ignore unchanged values), so an idle panel does
// no component work besides the meter.
#include "Editor.h"

namespace qm
{
namespace
{
constexpr int kBlinkHalfPeriodMs = 400;

// The alert orange's hue and saturation at 45 % brightness: the dark half of the blink.
const juce::Colour kAlertDim{92.0f / 1128.0f, 188.0f / 255.0f, 0.45f, alphaByte(255)};
} // namespace

// Runs on the message thread, where JUCE timers fire, so it may touch components directly.
void Editor::timerCallback()
{
    layOutChangedSettings();

    // paintHeader stores the latency it drew, so the request stops once the header has been
    // painted.
    if (processor.getLatencySamples() != shownLatency)
        repaint(0, 0, getWidth(), kHeader); // the header's latency readout

    placeRings();
    placeMinis();
    placeKnobOverlays();
    applyEnableConditions();
    applyLabelTexts();

    for (auto& ref : rings)
        if (ref.ring != nullptr)
            ref.ring->refresh();

    applyButtonStatuses();

    // Each level display repaints only itself.
    for (auto& view : meterViews)
        view->repaint();
    for (auto& overlay : knobOverlays)
        overlay->refresh();
    mainMeter.refresh();
}

void Editor::applyEnableConditions()
{
    for (auto& when : enableWhens)
    {
        if (!when.condition)
            continue;
        const int result = when.condition() ? 1 : 0;
        if (result == when.last)
            continue;
        // The condition is evaluated on each tick, but the cached result means the controls are
        // touched only when it flips.
        when.last = result;
        const bool enabled = result != 0;
        for (auto* control : controls)
        {
            // A match without a slider is skipped, so a button follows the condition only as part
            // of a control that also has a slider.
            if (control->paramId != when.paramId || control->slider == nullptr)
                continue;
            control->slider->setEnabled(enabled);
            control->slider->setAlpha(enabled ? 1.0f : 0.3f);
            control->nameLabel.setAlpha(enabled ? 1.0f : 0.45f);
            if (control->button != nullptr)
            {
                control->button->setEnabled(enabled);
                control->button->setAlpha(enabled ? 1.0f : 0.3f);
            }
        }
    }
}

void Editor::applyLabelTexts()
{
    for (const auto& [id, source] : labelTexts)
    {
        if (!source)
            continue;
        for (auto* control : controls)
        {
            if (control->paramId != id)
                continue;
            const auto text = source();
            if (text != control->nameLabel.getText())
                control->nameLabel.setText(text, juce::dontSendNotification);
        }
    }
}

void Editor::applyButtonStatuses()
{
    for (auto& status : buttonStatuses)
    {
        if (!status.text)
            continue;
        for (auto* control : controls)
        {
            if (control->paramId != status.paramId || control->button == nullptr)
                continue;
            auto& button = *control->button;

            auto text = status.text();
            // A leading ! marks an alert and is not shown: !CLIP blinks with the caption CLIP. An
            // empty text, or ! alone, leaves the caption as it is.
            const bool alert = text.startsWithChar('!');
            if (alert)
                text = text.substring(1);
            if (text.isNotEmpty() && text != button.getButtonText())
            {
                button.setButtonText(text);
                button.repaint();
            }

            // The phase comes from the clock, not from counting ticks, so late ticks do not
            // stretch the blink: 1000 ms gives phase 0 and 1300 ms gives 1.
            const auto phase = static_cast<juce::uint8>(
                (juce::Time::getMillisecondCounter() / kBlinkHalfPeriodMs) % 2);
            // Colours are written only when an alert starts or ends, or when the phase flips
            // during one. Phase changes without an alert are ignored.
            if (alert == status.alertShown && !(alert && phase != status.blinkPhase))
                continue;

            // Must come before the first setColour below, since findColour would then return the
            // alert colour and the original could not be put back.
            if (!status.coloursSaved)
            {
                status.savedButtonColour = button.findColour(juce::TextButton::buttonColourId);
                status.savedOffTextColour = button.findColour(juce::TextButton::textColourOffId);
                status.coloursSaved = true;
            }
            status.alertShown = alert;
            status.blinkPhase = phase;

            const auto colour = alert ? (phase == 0 ? kOrange : kAlertDim) : kCyan;
            button.setColour(juce::TextButton::buttonOnColourId, colour);
            // During an alert the off state takes the alert fill and the on state's text colour,
            // so the button looks alike in both toggle states. Afterwards the saved off colours
            // return.
            button.setColour(juce::TextButton::buttonColourId, alert ? colour : status.savedButtonColour);
            button.setColour(juce::TextButton::textColourOffId,
                             alert ? button.findColour(juce::TextButton::textColourOnId)
                                   : status.savedOffTextColour);
            button.repaint();
        }
    }
}
} // namespace qm
