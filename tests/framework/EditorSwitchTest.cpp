// qm::Editor: a bool parameter becomes a two-way button reading its own value text, whatever
// marks the entry carries.
#include "framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

using qmtest::Panel;

// Builds panels around the bool parameter solo and checks both directions: a click changes the
// parameter, and a change of the parameter updates the button's text and toggle state. A second
// test compares its place with that of a choice button.
TEST(EditorSwitch, ABoolParameterIsAButtonThatFollowsAndFlipsIt)
{
    // The plain entry and three marked ones must behave alike. The last names mute as a companion,
    // yet none is attached.
    for (const auto* entry : {"solo", "=solo", "|solo", "solo>mute"})
    {
        SCOPED_TRACE(entry);
        Panel panel({"amount", entry});
        auto& control = panel.control("solo");
        ASSERT_NE(control.button, nullptr);
        EXPECT_EQ(control.slider, nullptr);
        EXPECT_EQ(control.combo, nullptr);
        EXPECT_FALSE(control.hasCompanion);
        EXPECT_EQ(control.nameLabel.getText(), "Solo");
        auto& button = *control.button;
        EXPECT_EQ(button.getButtonText(), "Off");
        EXPECT_FALSE(button.getToggleState());

        // Calling onClick directly skips JUCE's own click handling, so the handler itself must
        // flip the parameter.
        button.onClick();
        EXPECT_EQ(panel.processor.raw("solo"), 1.0f);
        EXPECT_EQ(button.getButtonText(), "On");
        EXPECT_TRUE(button.getToggleState());

        panel.processor.set("solo", 0.0f); // the host
        EXPECT_EQ(button.getButtonText(), "Off");
        EXPECT_FALSE(button.getToggleState());
    }
}

TEST(EditorSwitch, TheSwitchSitsInItsCellLikeTheOtherButtons)
{
    Panel panel({"solo", "reset"});
    panel.editor->setSize(panel.editor->getWidth(), panel.editor->getHeight());
    const auto solo = panel.control("solo").button->getBounds();
    const auto reset = panel.control("reset").button->getBounds();
    EXPECT_EQ(solo.getY(), reset.getY());
    EXPECT_EQ(solo.getWidth(), reset.getWidth());
    EXPECT_EQ(solo.getX() + qm::Editor::kCellWidth, reset.getX());
}
