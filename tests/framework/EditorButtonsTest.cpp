// qm::Editor buttons: power button, two- and three-way buttons, off switches, action
// buttons and their gestures.
#include "framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

using qmtest::Panel;

namespace
{
/** Records gestures and value changes of the parameters it listens to, in order. */
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    // Only the index is logged, not the new value, so the log proves the order of events; the
    // tests read values from the processor.
    void parameterValueChanged(int index, float) override { events.add("value " + juce::String(index)); }
    void parameterGestureChanged(int index, bool starting) override
    {
        // Begin and end are counted apart so that a gesture opened but never closed shows up as
        // unequal totals.
        events.add((starting ? "begin " : "end ") + juce::String(index));
        (starting ? begins : ends) += 1;
    }
    juce::StringArray events;
    int begins = 0;
    int ends = 0;
};

// Listener callbacks identify a parameter by index, so a test that compares logged events needs
// this to turn an id into the same number. The id must exist, as the lookup result is dereferenced
// unchecked.
int indexOf(qmtest::TestProcessor& p, const char* id)
{
    return p.state.getParameter(id)->getParameterIndex();
}
} // namespace

TEST(EditorButtons, StepTables)
{
    // Each table is indexed by the current value and holds the value a click moves to. nextOff
    // runs 0, 2, 1, 0, while nextSeq runs 0, 1, 2, 0.
    EXPECT_EQ(qm::Editor::nextOff[0], 2.0f);
    EXPECT_EQ(qm::Editor::nextOff[1], 0.0f);
    EXPECT_EQ(qm::Editor::nextOff[2], 1.0f);
    EXPECT_EQ(qm::Editor::nextSeq[0], 1.0f);
    EXPECT_EQ(qm::Editor::nextSeq[1], 2.0f);
    EXPECT_EQ(qm::Editor::nextSeq[2], 0.0f);
}

TEST(EditorButtons, PowerButtonFollowsAndFlipsItsParameter)
{
    Panel panel({"!bypass", "amount"});
    auto& button = *panel.editor->powerButton;
    EXPECT_EQ(button.getButtonText(), "BYPASS");
    EXPECT_TRUE(button.getProperties().contains("qmFlat"));
    EXPECT_TRUE(button.getProperties().contains("qmPower"));
    EXPECT_EQ(button.findColour(juce::TextButton::buttonOnColourId), qm::kBlue);
    EXPECT_EQ(button.findColour(juce::TextButton::textColourOnId).getARGB(), 0xffffffffu);
    EXPECT_TRUE(button.isVisible());
    EXPECT_FALSE(button.getToggleState());

    panel.processor.set("bypass", 1.0f); // "Bypass" selected: lit
    EXPECT_TRUE(button.getToggleState());

    GestureLog log;
    // The log is declared after the panel and so destroyed before it. It has to be removed as a
    // listener at the end of the test, or the parameter would keep a dangling pointer.
    panel.processor.state.getParameter("bypass")->addListener(&log);
    // Calling onClick directly runs the handler without a mouse event. The parameter goes from 1
    // to 0 here and back to 1 on the second call, which makes two complete gestures.
    button.onClick();
    EXPECT_EQ(panel.processor.raw("bypass"), 0.0f);
    EXPECT_FALSE(button.getToggleState());
    button.onClick();
    EXPECT_EQ(panel.processor.raw("bypass"), 1.0f);
    EXPECT_EQ(log.begins, 2);
    EXPECT_EQ(log.ends, 2);
    panel.processor.state.getParameter("bypass")->removeListener(&log);
}

TEST(EditorButtons, PowerButtonShowsTheParameterFromTheStart)
{
    qmtest::TestProcessor processor;
    processor.set("bypass", 1.0f);
    // The parameter is set before the editor exists, so no change reaches the button afterwards;
    // the light has to come from the value found at construction.
    qm::Editor editor(processor, processor.state, {"!bypass"}, "T", "S", [] { return 0.0f; }, 1.0f, nullptr, {});
    EXPECT_TRUE(editor.powerButton->getToggleState());
}

TEST(EditorButtons, TwoWayButton)
{
    Panel panel({"reset"});
    auto& button = *panel.control("reset").button;
    EXPECT_EQ(button.getButtonText(), "Reset");
    EXPECT_FALSE(button.getToggleState());
    // A change made on the processor side has to update both text and light without any click.
    panel.processor.set("reset", 1.0f);
    EXPECT_EQ(button.getButtonText(), "Resetting");
    EXPECT_TRUE(button.getToggleState());
    button.onClick();
    EXPECT_EQ(panel.processor.raw("reset"), 0.0f);
    EXPECT_EQ(button.getButtonText(), "Reset");
    button.onClick();
    EXPECT_EQ(panel.processor.raw("reset"), 1.0f);
}

TEST(EditorButtons, InvertedTwoWayButtonKeepsTextsAndReversesTheLight)
{
    // The "~" prefix reverses only the light of a two-choice button: value 0 is lit and value 1 is
    // not, while the texts stay with their values.
    Panel panel({"~reset"});
    auto& button = *panel.control("reset").button;
    EXPECT_EQ(button.getButtonText(), "Reset");
    EXPECT_TRUE(button.getToggleState());
    panel.processor.set("reset", 1.0f);
    EXPECT_EQ(button.getButtonText(), "Resetting");
    EXPECT_FALSE(button.getToggleState());
}

TEST(EditorButtons, ThreeWayWithOffCyclesOffThirdSecond)
{
    Panel panel({"~duck"});
    auto& button = *panel.control("duck").button;
    // The colour is looked up anew on each call because it changes with the selected choice:
    // orange at value 2, cyan at 0 and 1.
    auto onColour = [&] { return button.findColour(juce::TextButton::buttonOnColourId); };

    EXPECT_EQ(button.getButtonText(), "Off");
    EXPECT_FALSE(button.getToggleState());
    EXPECT_EQ(onColour(), qm::kCyan);

    GestureLog log;
    panel.processor.state.getParameter("duck")->addListener(&log);
    // With an "Off" choice the clicks follow nextOff, so the first one jumps from 0 to 2, the next
    // steps down to 1 and the third returns to 0.
    button.onClick();
    EXPECT_EQ(panel.processor.raw("duck"), 2.0f);
    EXPECT_EQ(button.getButtonText(), "Hard");
    EXPECT_TRUE(button.getToggleState());
    EXPECT_EQ(onColour(), qm::kOrange);

    button.onClick();
    EXPECT_EQ(panel.processor.raw("duck"), 1.0f);
    EXPECT_EQ(button.getButtonText(), "Soft");
    EXPECT_TRUE(button.getToggleState());
    EXPECT_EQ(onColour(), qm::kCyan);

    button.onClick();
    EXPECT_EQ(panel.processor.raw("duck"), 0.0f);
    EXPECT_EQ(button.getButtonText(), "Off");
    EXPECT_FALSE(button.getToggleState());
    EXPECT_EQ(log.begins, 3);
    EXPECT_EQ(log.ends, 3);
    panel.processor.state.getParameter("duck")->removeListener(&log);
}

TEST(EditorButtons, ThreeWayWithoutOffCyclesInOrderAndIsAlwaysLit)
{
    Panel panel({"~mode"});
    auto& button = *panel.control("mode").button;
    // The fourth entry repeats the first to check the wrap: at step 3 the value is 3 % 3 = 0
    // again, after three clicks.
    const char* texts[] = {"Low", "Mid", "High", "Low"};
    for (int step = 0; step < 4; ++step)
    {
        EXPECT_EQ(button.getButtonText(), texts[step]);
        EXPECT_EQ(panel.processor.raw("mode"), static_cast<float>(step % 3));
        // This parameter has no "Off" choice, so value 0 is lit like the others.
        EXPECT_TRUE(button.getToggleState());
        EXPECT_EQ(button.findColour(juce::TextButton::buttonOnColourId), qm::kCyan);
        button.onClick();
    }
}

TEST(EditorButtons, OffSwitchWithAnOffChoiceCompanion)
{
    Panel panel({"amount>gate"});
    auto& control = panel.control("amount");
    auto& button = *control.button;
    auto& slider = *control.slider;

    // The colours depend on the kind of companion: this one has an off choice and gets its own
    // pair, whereas the float companion mute below gets kBlue and opaque white.
    EXPECT_EQ(button.findColour(juce::TextButton::buttonOnColourId).getARGB(), 0xff3a4050u);
    EXPECT_EQ(button.findColour(juce::TextButton::textColourOnId).getARGB(), 0xccf7ecd2u);
    // Not engaged: the knob's own value text, unlit, full strength.
    EXPECT_EQ(button.getButtonText(), slider.getTextFromValue(slider.getValue()));
    EXPECT_FALSE(button.getToggleState());
    EXPECT_EQ(slider.getAlpha(), 1.0f);

    // The synchronous notification makes the listeners run before setValue returns, so the
    // parameter and the button text can be checked at once.
    slider.setValue(42.0, juce::sendNotificationSync);
    EXPECT_EQ(panel.processor.raw("amount"), 42.0f);
    EXPECT_EQ(button.getButtonText(), slider.getTextFromValue(42.0));

    panel.processor.set("gate", 1.0f);
    EXPECT_EQ(button.getButtonText(), "OFF");
    EXPECT_TRUE(button.getToggleState());
    // A component keeps its alpha in 8 bits: 0.35 * 255 = 89.25 is stored as 89 and reads back as
    // about 0.349. Half a step of 1/255 covers that rounding.
    EXPECT_NEAR(slider.getAlpha(), 0.35f, 0.5f / 255.0f);
    // Both flags start as true so that finding them false proves the engaged switch made the knob
    // ignore the mouse.
    bool self = true, children = true;
    slider.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);

    // A click on the switch releases it, as one gesture.
    GestureLog log;
    panel.processor.state.getParameter("gate")->addListener(&log);
    button.onClick();
    EXPECT_EQ(panel.processor.raw("gate"), 0.0f);
    EXPECT_EQ(log.begins, 1);
    EXPECT_EQ(log.ends, 1);
    // The knob's 42 survived being switched off, and its text returns along with full alpha and
    // mouse input.
    EXPECT_EQ(button.getButtonText(), slider.getTextFromValue(42.0));
    slider.getInterceptsMouseClicks(self, children);
    EXPECT_TRUE(self);
    EXPECT_TRUE(children);
    EXPECT_EQ(slider.getAlpha(), 1.0f);
    panel.processor.state.getParameter("gate")->removeListener(&log);
}

TEST(EditorButtons, OffSwitchWithAFloatCompanionReadsBypass)
{
    Panel panel({"tol>mute"});
    auto& button = *panel.control("tol").button;
    EXPECT_EQ(button.findColour(juce::TextButton::buttonOnColourId), qm::kBlue);
    EXPECT_EQ(button.findColour(juce::TextButton::textColourOnId).getARGB(), 0xffffffffu);
    panel.processor.set("mute", 1.0f);
    EXPECT_EQ(button.getButtonText(), "BYPASS");
    EXPECT_TRUE(button.getToggleState());
    button.onClick();
    EXPECT_EQ(panel.processor.raw("mute"), 0.0f);
    // The button toggles both ways: a click while the companion is at 0 engages it again.
    button.onClick();
    EXPECT_EQ(panel.processor.raw("mute"), 1.0f);
}

TEST(EditorButtons, OffSwitchShowsAnEngagedCompanionFromTheStart)
{
    qmtest::TestProcessor processor;
    processor.set("gate", 1.0f);
    qm::Editor editor(processor, processor.state, {"amount>gate"}, "T", "S", [] { return 0.0f; }, 1.0f, nullptr, {});
    auto& control = *editor.controls[0];
    EXPECT_EQ(control.button->getButtonText(), "OFF");
    EXPECT_TRUE(control.button->getToggleState());
}

TEST(EditorButtons, ActionButtonResetsEachParameterInItsOwnGesture)
{
    // The ids after the colon are padded unevenly, and "nope" stands before "speed" to show that
    // it does not stop the ids behind it from being reset.
    Panel panel({"*Defaults:amount, tol,  nope ,speed", "amount"});
    auto& p = panel.processor;
    // All three values are moved away from 100, 50 and 8 first, so the checks below can tell a
    // reset from a button that did nothing.
    p.set("amount", 10.0f);
    p.set("tol", 20.0f);
    p.set("speed", 3.0f);

    GestureLog log;
    // One log listens to all three parameters, which makes the order of events between them
    // visible as well.
    for (const char* id : {"amount", "tol", "speed"})
        p.state.getParameter(id)->addListener(&log);
    panel.editor->controls[0]->button->onClick();
    for (const char* id : {"amount", "tol", "speed"})
        p.state.getParameter(id)->removeListener(&log);

    EXPECT_EQ(p.raw("amount"), 100.0f);
    EXPECT_EQ(p.raw("tol"), 50.0f);
    EXPECT_NEAR(p.raw("speed"), 8.0f, 1e-4f);
    const auto a = juce::String(indexOf(p, "amount"));
    const auto t = juce::String(indexOf(p, "tol"));
    const auto s = juce::String(indexOf(p, "speed"));
    // Each parameter must finish its begin, value, end before the next one begins, in the order
    // the ids are listed. One gesture around the whole set, or interleaved ones, would fail here
    // even with matching counts.
    const juce::StringArray expected{"begin " + a, "value " + a, "end " + a, "begin " + t, "value " + t,
                                     "end " + t,   "begin " + s, "value " + s, "end " + s};
    EXPECT_EQ(log.events, expected) << log.events.joinIntoString(", ");
    EXPECT_EQ(log.begins, 3);
    EXPECT_EQ(log.ends, 3);
}
