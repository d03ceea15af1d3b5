// qm::Editor buttons: the header power button, two- and three-way choice buttons, the
// off switch in a knob's cell, action buttons, and locked knobs. Every binding applies its
// parameter's value once when it is set up, so a button shows the parameter's state from the start.
#include "Editor.h"

namespace qm
{
namespace
{
const juce::Colour kOffGrey{0xff3a4050}; // on-colour of an off switch that reads "OFF"
constexpr int kToggleTextLength = 16;    // a switch's value text ("On", "Off") on its button

/** Replaces a button's text only when it differs, then repaints it. */
void setText(juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
    {
        button.setButtonText(text);
        button.repaint();
    }
}

/** A toggle click: 0 when the parameter is on (normalised above 0.5), else 1, as one gesture. */
void toggleClick(juce::ParameterAttachment& attachment, const juce::RangedAudioParameter& parameter)
{
    // The attachment takes a real value while getValue() is normalised. For a bool or a two-choice
    // parameter the two agree, so 0 and 1 are also the two choice indices.
    attachment.setValueAsCompleteGesture(parameter.getValue() > 0.5f ? 0.0f : 1.0f);
}
} // namespace

// Clicks write only to the parameter. A TextButton doesn't toggle itself by default, so its lit
// state changes only when the attachment's callback reports the new value, and host automation
// takes the same path. A later power entry in the list replaces both the button and its
// attachment.
void Editor::createPowerButton(const juce::String& paramId)
{
    auto* parameter = state->getParameter(paramId);
    if (parameter == nullptr)
        return; // outside the contract: the entry is skipped

    powerAttachment.reset(); // its callback drives the button about to be replaced
    powerButton = std::make_unique<juce::TextButton>("BYPASS");
    powerButton->getProperties().set(Look::kFlatProperty, true);
    powerButton->getProperties().set(Look::kPowerProperty, true);
    powerButton->setColour(juce::TextButton::buttonOnColourId, kBlue);
    powerButton->setColour(juce::TextButton::textColourOnId, juce::Colour(0xffffffff));
    addAndMakeVisible(*powerButton);

    auto* button = powerButton.get();
    powerAttachment = std::make_unique<juce::ParameterAttachment>(*parameter, [button](float value) {
        button->setToggleState(value > 0.5f, juce::dontSendNotification);
    });
    auto* attachment = powerAttachment.get();
    // The click reads the parameter rather than the button's toggle state, so it flips the current
    // value.
    button->onClick = [attachment, parameter] { toggleClick(*attachment, *parameter); };
    powerAttachment->sendInitialUpdate();
}

// Shared by two-way choices and bools; textFor turns the parameter's value into the button text.
// The inverted flag affects only the lit state: at value 1 an inverted button shows the text for 1
// but is unlit, and a click still writes 0.
void Editor::bindSwitch(Control& control, juce::RangedAudioParameter& parameter,
                        std::function<juce::String(float)> textFor, bool inverted)
{
    control.button = std::make_unique<juce::TextButton>();
    addAndMakeVisible(*control.button);
    auto* button = control.button.get();
    control.buttonAttachment = std::make_unique<juce::ParameterAttachment>(
        parameter, [button, textFor = std::move(textFor), inverted](float value) {
            setText(*button, textFor(value));
            button->setToggleState((value > 0.5f) != inverted, juce::dontSendNotification);
        });
    auto* attachment = control.buttonAttachment.get();
    button->onClick = [attachment, p = &parameter] { toggleClick(*attachment, *p); };
    control.buttonAttachment->sendInitialUpdate();
}

void Editor::bindTwoWay(Control& control, juce::AudioParameterChoice& parameter, bool inverted)
{
    // StringArray's operator[] gives an empty text for a missing choice.
    bindSwitch(control, parameter, [choices = parameter.choices](float value) { return choices[value > 0.5f ? 1 : 0]; },
               inverted);
}

// The call goes through the AudioProcessorParameter base because AudioParameterBool keeps its
// getText override private; virtual dispatch still reaches the parameter's own text.
void Editor::bindToggle(Control& control, juce::AudioParameterBool& parameter)
{
    bindSwitch(
        control, parameter,
        [p = static_cast<const juce::AudioProcessorParameter*>(&parameter)](float value) {
            return p->getText(value, kToggleTextLength);
        },
        false);
}

// Expects exactly three choices, which addChoiceWidget checks before calling. The search for "Off"
// is case-sensitive and is done once here; its result selects both the colour rule and the click
// order.
void Editor::bindThreeWay(Control& control, juce::AudioParameterChoice& parameter)
{
    control.button = std::make_unique<juce::TextButton>();
    addAndMakeVisible(*control.button);
    auto* button = control.button.get();
    const bool hasOff = parameter.choices.contains("Off");
    control.buttonAttachment = std::make_unique<juce::ParameterAttachment>(
        parameter, [button, choices = parameter.choices, hasOff](float value) {
            // The attachment delivers the real value, which for a choice is its index, so 2.0
            // selects the third text.
            const int index = juce::jlimit(0, 2, juce::roundToInt(value));
            button->setColour(juce::TextButton::buttonOnColourId,
                              index == 2 && hasOff ? kOrange : kCyan);
            setText(*button, choices[index]);
            // Lit state depends on the choice's text, not its index, so "Off" is unlit wherever it
            // stands in the list.
            button->setToggleState(choices[index] != "Off", juce::dontSendNotification);
            button->repaint();
        });
    auto* attachment = control.buttonAttachment.get();
    button->onClick = [attachment, p = &parameter, hasOff] {
        // The clamp keeps the table lookup within indices 0 to 2. The table entry is written as
        // the new choice index.
        const int current = juce::jlimit(0, 2, p->getIndex());
        attachment->setValueAsCompleteGesture(hasOff ? nextOff[current] : nextSeq[current]);
    };
    control.buttonAttachment->sendInitialUpdate();
}

// The button has no attachment because it shows no parameter state. The id list is copied into the
// click handler, and the parameters are looked up at each click.
void Editor::bindActionButton(Control& control, const juce::String& label, const juce::StringArray& ids)
{
    control.button = std::make_unique<juce::TextButton>(label);
    addAndMakeVisible(*control.button);
    control.button->onClick = [this, ids] {
        for (const auto& id : ids)
        {
            // Trimming allows spaces after the commas in the entry; an unknown id is skipped and
            // the rest are still reset.
            auto* parameter = state->getParameter(id.trim());
            if (parameter == nullptr)
                continue;
            parameter->beginChangeGesture();
            // Both calls use the normalised range, so the default needs no conversion. Each
            // parameter gets its own gesture.
            parameter->setValueNotifyingHost(parameter->getDefaultValue());
            parameter->endChangeGesture();
        }
    };
}

// Needs control.slider, so addSlider calls it only after creating the slider. The slider's
// attachment is left in place, so parameter changes still move the dimmed knob.
void Editor::lockKnob(Control& control)
{
    control.locked = true;
    control.slider->setAlpha(0.38f);
    control.nameLabel.setAlpha(0.55f);
    // The second false covers child components too, so the knob's text box also stops taking
    // clicks.
    control.slider->setInterceptsMouseClicks(false, false);
}

void Editor::unlockKnob(Control& control)
{
    control.locked = false;
    control.slider->setAlpha(1.0f);
    control.nameLabel.setAlpha(1.0f);
    control.slider->setInterceptsMouseClicks(true, true);
}

// The button doubles as the knob's value readout, since addSlider gives a knob with a companion no
// text box. A companion value above 0.5 means engaged: the knob is dimmed and ignores the mouse,
// and the button shows the off text.
void Editor::addOffSwitch(Control& control, juce::RangedAudioParameter& companion)
{
    control.button = std::make_unique<juce::TextButton>();
    control.button->setColour(juce::TextButton::buttonOnColourId, kBlue);
    control.button->setColour(juce::TextButton::textColourOnId, juce::Colour(0xffffffff));
    addAndMakeVisible(*control.button);
    // layoutControl reads this flag to reserve a strip of up to 20 pixels below the knob for the
    // button, instead of centring the button in the cell.
    control.hasCompanion = true;
    control.companion = &companion;

    // A choice companion supplies its second entry in capitals, so "On" and "Off" give "OFF" and
    // the grey colours; other companions, such as a bool, keep "BYPASS" and blue.
    juce::String offText = "BYPASS";
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&companion);
        choice != nullptr && choice->choices.size() >= 2)
        offText = choice->choices[1].toUpperCase();
    if (offText == "OFF")
    {
        control.button->setColour(juce::TextButton::buttonOnColourId, kOffGrey);
        control.button->setColour(juce::TextButton::textColourOnId,
                                  kCream.withAlpha(alphaByte(0xcc)));
    }

    auto* button = control.button.get();
    auto* slider = control.slider.get();
    // Reads both the companion and the slider itself instead of taking a value, so the same
    // function can serve changes of either one.
    auto update = [button, slider, c = &companion, offText] {
        const bool engaged = c->getValue() > 0.5f;
        slider->setInterceptsMouseClicks(!engaged, !engaged);
        setText(*button, engaged ? offText : slider->getTextFromValue(slider->getValue()));
        button->setToggleState(engaged, juce::dontSendNotification);
        slider->setAlpha(engaged ? 0.35f : 1.0f);
    };

    control.buttonAttachment =
        std::make_unique<juce::ParameterAttachment>(companion, [update](float) { update(); });
    auto* attachment = control.buttonAttachment.get();
    button->onClick = [attachment, c = &companion] { toggleClick(*attachment, *c); };
    slider->onValueChange = update; // the value text follows the knob
    // Stands in for sendInitialUpdate. The slider attachment already exists by now, so the readout
    // starts from the parameter's value.
    update();
}
} // namespace qm
