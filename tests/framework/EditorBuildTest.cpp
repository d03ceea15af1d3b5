// qm::Editor construction: grammar of the identifier list, columns, grid, kinds of
// control, bindings and the size rule, on the framework's own test parameters.
#include "framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

using qmtest::Panel;

namespace
{
// Builds qm::Editor from lists of identifiers and checks the controls, positions and size that
// result. A leading mark picks the kind of entry, the rest names a parameter, and cells fill rows
// of at most seven. The tests share one set of sizes: cells are 104 wide, a plain row is 126 high,
// a tall row 210 and a heading 30. The editor is columns x 104 + 260 wide, and its height is the
// content plus 56, but at least 220. This strip is the ordinary case, with a power entry that
// takes no cell.
const juce::StringArray kStrip{"!bypass", "group", "amount", "tol", "speed", "boost", "cut", "reset"};

// Looks at direct children and at the presence of the qmPower property, not its value. Counting
// them reveals a replaced button that was left in the editor, which the powerButton pointer alone
// would not show.
int countPowerButtons(juce::Component& editor)
{
    int n = 0;
    for (auto* child : editor.getChildren())
        if (child->getProperties().contains("qmPower"))
            ++n;
    return n;
}
} // namespace

// Eight entries give seven cells because "!bypass" becomes the power button. The width is 7 x 104
// + 260 = 988; one row needs only 126 + 56 = 182, so the minimum height of 220 applies.
TEST(EditorBuild, StripOfSevenCellsIs988By220)
{
    Panel panel(kStrip);
    auto& e = *panel.editor;
    EXPECT_EQ(e.columns, 7);
    EXPECT_EQ(e.getWidth(), 988);
    EXPECT_EQ(e.getHeight(), 220);
    ASSERT_EQ(e.controls.size(), 7);

    const char* ids[] = {"group", "amount", "tol", "speed", "boost", "cut", "reset"};
    for (int i = 0; i < 7; ++i)
    {
        auto& c = *e.controls[i];
        EXPECT_EQ(c.paramId, ids[i]);
        EXPECT_EQ(c.x, i * 104);
        EXPECT_EQ(c.y, 0);
        // The cell is 4 less than its row of 126, which leaves the gap between rows.
        EXPECT_EQ(c.height, 122);
        EXPECT_FALSE(c.grouped);
        EXPECT_EQ(c.nameLabel.getParentComponent(), &e);
        EXPECT_EQ(c.nameLabel.getFont().getHeight(), 13.0f);
        EXPECT_EQ(c.nameLabel.getJustificationType(), juce::Justification::centred);
    }

    auto& group = panel.control("group");
    ASSERT_NE(group.combo, nullptr);
    EXPECT_EQ(group.combo->getNumItems(), 4);
    // Item ids are index + 1, since JUCE reserves 0 for no selection.
    EXPECT_EQ(group.combo->getItemId(3), 4);
    EXPECT_NE(group.comboAttachment, nullptr);
    EXPECT_EQ(group.slider, nullptr);
    EXPECT_EQ(group.button, nullptr);

    for (const char* id : {"amount", "tol", "speed", "boost", "cut"})
    {
        auto& knob = panel.control(id);
        ASSERT_NE(knob.slider, nullptr) << id;
        EXPECT_EQ(knob.slider->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ(knob.slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ(knob.slider->getTextBoxWidth(), 76);
        EXPECT_EQ(knob.slider->getTextBoxHeight(), 18);
        EXPECT_TRUE(knob.slider->isTextBoxEditable());
        EXPECT_NE(knob.sliderAttachment, nullptr);
        EXPECT_EQ(knob.button, nullptr);
        EXPECT_FALSE(knob.locked);
    }
    EXPECT_EQ(panel.control("amount").nameLabel.getText(), "Amount");
    EXPECT_EQ(panel.control("tol").nameLabel.getText(), "Tolerance");
    // The value comes from the parameter through the attachment, so this also shows that the knob
    // is bound.
    EXPECT_DOUBLE_EQ(panel.control("amount").slider->getValue(), 100.0);

    auto& reset = panel.control("reset");
    ASSERT_NE(reset.button, nullptr);
    EXPECT_NE(reset.buttonAttachment, nullptr);
    EXPECT_EQ(reset.button->getButtonText(), "Reset");
    EXPECT_FALSE(reset.hasCompanion);

    ASSERT_NE(e.powerButton, nullptr);
    EXPECT_EQ(e.powerButton->getButtonText(), "BYPASS");
    EXPECT_EQ(countPowerButtons(e), 1);
    EXPECT_TRUE(e.sections.empty());
    EXPECT_TRUE(e.groups.empty());
}

TEST(EditorBuild, LookLogoTimerAndBackdropDefaults)
{
    Panel panel(kStrip);
    auto& e = *panel.editor;
    EXPECT_EQ(&e.getLookAndFeel(), &e.look);
    // The knob is expected to take its look from the editor, so controls need not set one
    // themselves.
    EXPECT_EQ(&panel.control("amount").slider->getLookAndFeel(), &e.look);
    ASSERT_TRUE(e.logo.isValid());
    EXPECT_EQ(e.logo.getWidth(), 360);
    EXPECT_EQ(e.logo.getHeight(), 360);
    EXPECT_TRUE(e.isTimerRunning());
    EXPECT_EQ(e.getTimerInterval(), 33);
    EXPECT_FALSE(e.backdrop); // no QM_NEON in the test environment
    EXPECT_EQ(e.title, "Testbench");
    EXPECT_EQ(e.mainMeter.caption, "EQ");
    EXPECT_FLOAT_EQ(e.mainMeter.fullScale, 18.0f);
}

TEST(EditorBuild, TheLogoIsTheClientsAndNeedNotBeThere)
{
    // Declared before both editors so that it is destroyed after them; they hold on to its state.
    qmtest::TestProcessor processor;
    qm::Editor bare(processor, processor.state, kStrip, "T", "S", [] { return 0.0f; }, 1.0f, nullptr, {});
    qm::Editor branded(processor, processor.state, kStrip, "T", "S", [] { return 0.0f; }, 1.0f, nullptr,
                       qmtest::testLogo());
    EXPECT_FALSE(bare.logo.isValid());
    EXPECT_EQ(branded.logo.getPixelAt(0, 0), qmtest::testLogo().getPixelAt(0, 0));
    EXPECT_EQ(bare.getBounds(), branded.getBounds());
    // An assert, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(bare.controls.size(), branded.controls.size());
    for (int i = 0; i < bare.controls.size(); ++i)
        EXPECT_EQ(bare.controls[i]->nameLabel.getBounds(), branded.controls[i]->nameLabel.getBounds());

    // Without a logo the left column is plain background.
    const auto image = bare.createComponentSnapshot(bare.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(qmtest::argb(image, 95, 110), qm::kBg.getARGB());
}

// The seventh cell sits at 6 x 104 = 624, and the eighth starts a new row at x 0, y 126.
TEST(EditorBuild, EightPlainIdsWrapToASecondRow)
{
    Panel panel({"amount", "tol", "speed", "boost", "cut", "trim", "mix", "mute"});
    auto& e = *panel.editor;
    EXPECT_EQ(e.columns, 7);
    ASSERT_EQ(e.controls.size(), 8);
    EXPECT_EQ(e.controls[6]->x, 624);
    EXPECT_EQ(e.controls[7]->x, 0);
    EXPECT_EQ(e.controls[7]->y, 126);
    EXPECT_EQ(e.getWidth(), 988);
    EXPECT_EQ(e.getHeight(), 308); // content 252 + 56
}

// One tall cell raises its whole row to 210, although its neighbours keep their height of 122. The
// eighth entry therefore starts at y 210, and the total is 210 + 126 + 56 = 392.
TEST(EditorBuild, TallCellMakesItsRow210High)
{
    Panel panel({"amount", "|trim", "tol", "speed", "boost", "cut", "mix", "mute"});
    auto& e = *panel.editor;
    auto& trim = panel.control("trim");
    EXPECT_EQ(trim.height, 206);
    ASSERT_NE(trim.slider, nullptr);
    EXPECT_EQ(trim.slider->getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ(trim.slider->findColour(juce::Slider::trackColourId), qm::kCyan);
    EXPECT_EQ(trim.slider->findColour(juce::Slider::backgroundColourId).getARGB(), 0xff3a3f4du);
    EXPECT_EQ(trim.slider->findColour(juce::Slider::thumbColourId), qm::kCream);
    EXPECT_EQ(panel.control("amount").height, 122);
    EXPECT_EQ(panel.control("tol").height, 122);
    EXPECT_EQ(panel.control("mute").y, 210);
    EXPECT_EQ(e.getHeight(), 210 + 126 + 56);
}

// The first heading takes 30 and the row under it 126, which ends at 156. A further gap of 10 puts
// the second heading at 166, and its own 30 brings the content to 196.
TEST(EditorBuild, HeadingsAt0_30_166)
{
    Panel panel({"#Main", "amount", "#More"});
    auto& e = *panel.editor;
    ASSERT_EQ(e.sections.size(), 2u);
    EXPECT_EQ(e.sections[0].title, "Main");
    EXPECT_EQ(e.sections[0].y, 0);
    EXPECT_EQ(panel.control("amount").y, 30);
    EXPECT_EQ(e.sections[1].title, "More");
    EXPECT_EQ(e.sections[1].y, 166);
    EXPECT_EQ(e.columns, 1);
    EXPECT_EQ(e.getHeight(), 196 + 56);
}

// Headings and the power button take no cells, yet the column count does not fall below one, so
// the width is 104 + 260 = 364.
TEST(EditorBuild, OnlyHeadingsAndPowerGiveOneColumn)
{
    Panel panel({"#Main", "!bypass", "#Other"});
    EXPECT_EQ(panel.editor->columns, 1);
    EXPECT_EQ(panel.editor->controls.size(), 0);
    EXPECT_EQ(panel.editor->getWidth(), 364);
    ASSERT_NE(panel.editor->powerButton, nullptr);
}

TEST(EditorBuild, EmptyListGives364By220)
{
    Panel panel(juce::StringArray{});
    EXPECT_EQ(panel.editor->columns, 1);
    EXPECT_EQ(panel.editor->controls.size(), 0);
    EXPECT_EQ(panel.editor->getWidth(), 364);
    EXPECT_EQ(panel.editor->getHeight(), 220);
}

TEST(EditorBuild, ColumnsNeverExceedSeven)
{
    Panel panel({"amount", "tol", "speed", "boost", "cut", "trim", "mix", "mute", "_", "group", "reset"});
    EXPECT_EQ(panel.editor->columns, 7);
    EXPECT_EQ(panel.editor->getWidth(), 988);
    // "_" takes the second cell of the second row and leaves it empty.
    EXPECT_EQ(panel.control("group").x, 2 * 104);
    EXPECT_EQ(panel.control("group").y, 126);
}

TEST(EditorBuild, UnclosedGroupKeepsEveryLaterControl)
{
    Panel panel({"[amount", "tol", "speed"});
    auto& e = *panel.editor;
    ASSERT_EQ(e.groups.size(), 1u);
    // A group is stored as its first and last index in controls, both inclusive.
    EXPECT_EQ(e.groups[0], std::make_pair(0, 2));
    EXPECT_TRUE(e.groupOpen);
    for (auto* c : e.controls)
        EXPECT_TRUE(c->grouped);
    // An open group adds 7 to the height, but 126 + 56 + 7 = 189 is still under the minimum of
    // 220.
    EXPECT_EQ(e.getHeight(), std::max(220, 126 + 56 + 7));
}

// Groups do not nest: a new "[" ends the open group at the control before it, and "]" closes a
// group after its own control.
TEST(EditorBuild, SecondGroupStopsTheFirst)
{
    Panel panel({"[amount", "tol", "[speed", "boost]", "cut"});
    auto& e = *panel.editor;
    ASSERT_EQ(e.groups.size(), 2u);
    EXPECT_EQ(e.groups[0], std::make_pair(0, 1));
    EXPECT_EQ(e.groups[1], std::make_pair(2, 3));
    EXPECT_FALSE(e.groupOpen);
    EXPECT_TRUE(panel.control("boost").grouped);
    EXPECT_FALSE(panel.control("cut").grouped);
    // The closing bracket must be stripped, or the id would match no parameter.
    EXPECT_EQ(panel.control("boost").paramId, "boost");
}

// Two choices give a button unless "=" asks for a combo box, and three give a combo box unless "~"
// asks for a button. The same parameter may fill several cells, each with its own control.
TEST(EditorBuild, ChoiceKindsByCountAndMark)
{
    Panel panel({"=reset", "mode", "~mode", "~duck", "group", "~reset", "reset"});
    auto& e = *panel.editor;
    ASSERT_EQ(e.controls.size(), 7);
    EXPECT_NE(e.controls[0]->combo, nullptr); // 2 choices with "="
    EXPECT_EQ(e.controls[0]->combo->getNumItems(), 2);
    EXPECT_NE(e.controls[1]->combo, nullptr); // 3 choices, no mark
    EXPECT_EQ(e.controls[2]->combo, nullptr); // 3 choices with "~": three-way button
    EXPECT_NE(e.controls[2]->button, nullptr);
    EXPECT_NE(e.controls[3]->button, nullptr);
    EXPECT_NE(e.controls[4]->combo, nullptr); // 4 choices
    ASSERT_NE(e.controls[5]->button, nullptr); // inverted two-way
    // Here "~" inverts a two-way button. Both this cell and the last one show "reset" at its
    // default, so one reads on and the other off.
    EXPECT_TRUE(e.controls[5]->button->getToggleState());
    ASSERT_NE(e.controls[6]->button, nullptr); // two-way
    EXPECT_FALSE(e.controls[6]->button->getToggleState());
    for (auto* c : e.controls)
        EXPECT_EQ(c->slider, nullptr);
}

// The companion and lock marks act on knobs. On a choice the text after ">" is still cut from the
// id, and "?" is removed without dimming or locking anything.
TEST(EditorBuild, CompanionOnAChoiceIsIgnoredAndLockMarkHasNoEffect)
{
    Panel panel({"reset>mute", "?mode", "?reset"});
    auto& reset = *panel.editor->controls[0];
    EXPECT_EQ(reset.paramId, "reset");
    EXPECT_EQ(reset.companion, nullptr);
    EXPECT_FALSE(reset.hasCompanion);
    EXPECT_EQ(reset.button->getButtonText(), "Reset");

    auto& mode = *panel.editor->controls[1];
    EXPECT_NE(mode.combo, nullptr);
    EXPECT_FALSE(mode.locked);
    EXPECT_EQ(mode.nameLabel.getAlpha(), 1.0f);
    auto& lockedChoice = *panel.editor->controls[2];
    EXPECT_FALSE(lockedChoice.locked);
}

TEST(EditorBuild, MarksDoNotCombine)
{
    // Only the first mark is recognised; "?" stays in the id, which then names no parameter.
    Panel panel({"|?amount", "tol"});
    auto& first = *panel.editor->controls[0];
    EXPECT_EQ(first.paramId, "?amount");
    EXPECT_EQ(first.slider, nullptr);
    // The "|" has already set the tall height before the lookup of the id fails, so the empty cell
    // keeps it.
    EXPECT_EQ(first.height, 206);
    EXPECT_NE(panel.control("tol").slider, nullptr);
}

TEST(EditorBuild, TheLastPowerEntryWins)
{
    Panel panel({"!bypass", "!reset", "amount"});
    auto& e = *panel.editor;
    // The second power entry must remove the first button, not merely cover it.
    EXPECT_EQ(countPowerButtons(e), 1);
    ASSERT_NE(e.powerButton, nullptr);
    EXPECT_FALSE(e.powerButton->getToggleState());
    // Changing each parameter in turn shows which one the button follows, and that the first
    // binding is gone.
    panel.processor.set("bypass", 1.0f);
    EXPECT_FALSE(e.powerButton->getToggleState()); // no longer bound to "bypass"
    panel.processor.set("reset", 1.0f);
    EXPECT_TRUE(e.powerButton->getToggleState());
    EXPECT_EQ(e.controls.size(), 1);
    EXPECT_EQ(e.columns, 1);
}

TEST(EditorBuild, UnknownIdsLeaveTheirCellsEmpty)
{
    Panel panel({"amount", "nope", "tol", "!nothing", "~missing", "speed>absent"});
    auto& e = *panel.editor;
    EXPECT_EQ(e.columns, 5);
    // Six entries give five cells: "!nothing" takes none, while the unknown plain and "~" ids
    // still hold their places.
    ASSERT_EQ(e.controls.size(), 5);
    auto& nope = *e.controls[1];
    EXPECT_EQ(nope.paramId, "nope");
    EXPECT_EQ(nope.slider, nullptr);
    EXPECT_EQ(nope.combo, nullptr);
    EXPECT_EQ(nope.button, nullptr);
    // The label is never added to the editor, so no name appears over an empty cell.
    EXPECT_EQ(nope.nameLabel.getParentComponent(), nullptr);
    EXPECT_EQ(e.controls[3]->nameLabel.getParentComponent(), nullptr);
    // The third cell stays at 2 x 104, so an unknown id does not shift the controls after it.
    EXPECT_EQ(panel.control("tol").x, 208);
    EXPECT_EQ(e.powerButton, nullptr);
    // A companion that names no parameter leaves a plain knob with its text box.
    auto& speed = panel.control("speed");
    ASSERT_NE(speed.slider, nullptr);
    EXPECT_FALSE(speed.hasCompanion);
    EXPECT_EQ(speed.slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
    // Layout and the timer both run over cells that have no widget, so they must cope with null
    // pointers.
    e.resized();
    e.timerCallback();
    EXPECT_EQ(e.getWidth(), 5 * 104 + 260);
}

// The text between "*" and ":" becomes the caption, and an entry without ":" is all caption. An
// action is tied to no single parameter, hence the empty id and the missing attachment.
TEST(EditorBuild, ActionButtonCell)
{
    Panel panel({"amount", "*Defaults:amount, tol", "*Plain"});
    auto& e = *panel.editor;
    ASSERT_EQ(e.controls.size(), 3);
    auto& action = *e.controls[1];
    EXPECT_TRUE(action.paramId.isEmpty());
    ASSERT_NE(action.button, nullptr);
    EXPECT_EQ(action.button->getButtonText(), "Defaults");
    EXPECT_EQ(action.button->getParentComponent(), &e);
    EXPECT_EQ(action.nameLabel.getParentComponent(), nullptr);
    EXPECT_EQ(action.buttonAttachment, nullptr);
    EXPECT_EQ(action.x, 104);
    EXPECT_EQ(e.controls[2]->button->getButtonText(), "Plain");
}

// "knob>switch" puts a second parameter in the knob's cell: the companion gets a bound button, and
// the knob gives up its text box. "?" leaves the knob visible but dimmed and out of reach of the
// mouse.
TEST(EditorBuild, OffSwitchAndLockedKnob)
{
    Panel panel({"amount>gate", "?tol", "speed>mute"});
    auto& amount = panel.control("amount");
    EXPECT_TRUE(amount.hasCompanion);
    ASSERT_NE(amount.companion, nullptr);
    EXPECT_EQ(amount.companion->getParameterID(), "gate");
    EXPECT_EQ(amount.slider->getTextBoxPosition(), juce::Slider::NoTextBox);
    ASSERT_NE(amount.button, nullptr);
    EXPECT_NE(amount.buttonAttachment, nullptr);

    auto& tol = panel.control("tol");
    EXPECT_TRUE(tol.locked);
    // The tolerance is half of one 8-bit step: 0.38 is stored as 97/255, about 0.3804.
    EXPECT_NEAR(tol.slider->getAlpha(), 0.38f, 0.5f / 255.0f); // JUCE keeps alpha in 8 bits
    EXPECT_NEAR(tol.nameLabel.getAlpha(), 0.55f, 0.5f / 255.0f);
    // Both start as true, so the checks pass only if the call itself writes false into them.
    bool self = true, children = true;
    tol.slider->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
}
