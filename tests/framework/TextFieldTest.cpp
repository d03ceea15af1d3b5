// qm::TextField: the byte budget on typed and pasted text, and one report per edit.
#include "framework/FrameworkTestSupport.h"
#include "qm/TextField.h"

#include <gtest/gtest.h>

namespace
{
struct BudgetCase
{
    const char* before;  // UTF-8
    bool selectAll;      // the input replaces everything
    const char* input;   // UTF-8
    const char* after;   // UTF-8
};

TEST(TextField, TypedAndPastedTextStaysWithinTheByteBudgetAtACharacterBoundary)
{
    // A budget of 6 bytes; "é" takes 2, "🎤" takes 4.
    const BudgetCase cases[] = {
        {"abcd", false, "xy", "abcdxy"},
        {"abcd", false, "xyz", "abcdxy"},
        {"abcd", false, "\xc3\xa9\xc3\xa9", "abcd\xc3\xa9"},
        {"abc", false, "\xf0\x9f\x8e\xa4", "abc"},                       // the microphone does not fit whole
        {"abcdef", true, "\xf0\x9f\x8e\xa4\xf0\x9f\x8e\xa4", "\xf0\x9f\x8e\xa4"}, // a selection gives its bytes back
        {"", false, "Anna-Lena", "Anna-L"},
    };
    for (const auto& c : cases)
    {
        qm::TextField field;
        field.setText(juce::String::fromUTF8(c.before), false);
        field.setMaxBytes(6);
        if (c.selectAll)
            field.selectAll();
        else
            field.moveCaretToEnd();
        field.insertTextAtCaret(juce::String::fromUTF8(c.input));
        EXPECT_EQ(field.getText(), juce::String::fromUTF8(c.after)) << c.before << " + " << c.input;
    }

    qm::TextField unlimited;
    unlimited.setMaxBytes(0);
    unlimited.insertTextAtCaret("a rather long name for one microphone");
    EXPECT_EQ(unlimited.getText(), "a rather long name for one microphone");
}

TEST(TextField, ReportsAnEditOnceAndEscapeRestoresTheReportedText)
{
    qm::TextField field;
    juce::StringArray reported;
    field.onCommit = [&](const juce::String& text) { reported.add(text); };

    field.showText("Ana");
    EXPECT_TRUE(reported.isEmpty()) << "the owner's text is not an edit";
    EXPECT_EQ(field.getText(), "Ana");

    field.moveCaretToEnd();
    field.insertTextAtCaret("ni");
    field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    field.focusLost(juce::Component::focusChangedByMouseClick); // nothing new since return
    EXPECT_EQ(reported, juce::StringArray{"Anani"});

    field.insertTextAtCaret("x");
    field.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_EQ(field.getText(), "Anani");
    field.focusLost(juce::Component::focusChangedByMouseClick);
    EXPECT_EQ(reported.size(), 1);

    // Emptying the field is an edit too: it hands the name back to the owner's default.
    field.setText({}, false);
    field.focusLost(juce::Component::focusChangedByMouseClick);
    EXPECT_EQ(reported, (juce::StringArray{"Anani", ""}));

    // An owner that shows its own form of the text is not told it again when the field is left.
    field.onCommit = [&](const juce::String& text) {
        reported.add(text);
        field.setText(text.trim(), false);
    };
    field.setText("  Cy ", false);
    field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    field.focusLost(juce::Component::focusChangedByMouseClick);
    EXPECT_EQ(reported, (juce::StringArray{"Anani", "", "  Cy "}));
    EXPECT_EQ(field.getText(), "Cy");
}

TEST(TextField, TheOwnersTextNeverOverwritesTyping)
{
    // Needs a display (Xvfb): keyboard focus exists only on a window. Asking for the displays
    // opens the connection, so that the handler is set on the loaded X library.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";
    qmtest::ignoreXErrors();
    qm::TextField field;
    field.setSize(200, 28);
    field.addToDesktop(0);
    field.setVisible(true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    field.toFront(true);
    field.grabKeyboardFocus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    ASSERT_TRUE(field.hasKeyboardFocus(true));

    field.insertTextAtCaret("Cor");
    field.showText("Ben"); // the owner's refresh while the user types
    EXPECT_EQ(field.getText(), "Cor");
    field.removeFromDesktop();
}
} // namespace

