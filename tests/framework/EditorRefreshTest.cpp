// qm::Editor refresh and interaction: layout, the 33 ms timer and the mouse.
#include "framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using qmtest::mouseAt;
using qmtest::Panel;

namespace
{
// Builds panels from lists of entry strings, calls the editor's timer and mouse methods directly,
// and compares bounds, colours, alphas, levels and parameter values. The tests run no message
// loop, so the timer does not tick by itself. Functions handed to the editor often read a local by
// reference, and changing that local feeds the next tick. Grid columns are 104 px wide and start
// at x = 190, which explains many of the expected numbers. The last test plugs a recorder into the
// editor to see which areas a tick asks to repaint.
const juce::StringArray kStrip{"!bypass", "group", "amount", "tol", "speed", "boost", "cut", "reset"};

// Builds a meter with a range of 40 and logs what the editor sends it. The two hooks keep
// references, so both vectors must outlive the editor's calls to them. The displayed value stays
// 0, so a logged value can come only from the pointer.
qm::Editor::Meter draggableMeter(std::vector<float>& set, std::vector<bool>& gestures)
{
    qm::Editor::Meter meter;
    meter.name = "Gate";
    meter.value = [] { return 0.0f; };
    meter.low = -10.0f;
    meter.high = 30.0f;
    meter.setter = [&set](float v) { set.push_back(v); };
    meter.gesture = [&gestures](bool starting) { gestures.push_back(starting); };
    return meter;
}
} // namespace

// The power entry sits in the header, so seven entries share the grid: 7 x 104 = 728. With 190 to
// the left and 70 for the main meter that makes 988.
TEST(EditorRefresh, LayoutOfThe988By220Strip)
{
    Panel panel(kStrip);
    auto& e = *panel.editor;
    EXPECT_EQ(e.gridArea, juce::Rectangle<int>(190, 48, 728, 164));
    // The bar starts 24 px right of the grid, 190 + 728 + 24 = 942, and is 220 - 48 - 44 = 128 px
    // high.
    EXPECT_EQ(e.mainMeter.bar(), juce::Rectangle<int>(942, 66, 22, 128));
    EXPECT_EQ(e.powerButton->getBounds(), juce::Rectangle<int>(812, 11, 98, 24));

    auto& amount = panel.control("amount");
    EXPECT_EQ(amount.nameLabel.getBounds(), juce::Rectangle<int>(294, 48, 104, 18));
    EXPECT_EQ(amount.slider->getBounds(), juce::Rectangle<int>(294, 66, 104, 104));

    auto& group = panel.control("group"); // combo: centred in the cell, label above it
    // A 92 px combo leaves 6 px on each side of the cell. Its middle, 105 + 13 = 118, is also the
    // middle of a knob square, 66 + 52.
    EXPECT_EQ(group.combo->getBounds(), juce::Rectangle<int>(196, 105, 92, 26));
    EXPECT_EQ(group.nameLabel.getBounds(), juce::Rectangle<int>(190, 82, 104, 18));

    auto& reset = panel.control("reset"); // button without slider: label moves above it
    // Seventh column, 190 + 6 x 104 = 814. The button is 2 px taller than a combo, so it starts 1
    // px higher to keep the middle at 118.
    EXPECT_EQ(reset.button->getBounds(), juce::Rectangle<int>(820, 104, 92, 28));
    EXPECT_EQ(reset.nameLabel.getBounds(), juce::Rectangle<int>(814, 82, 104, 18));
}

TEST(EditorRefresh, OffSwitchGroupedButtonComboWidthsAndHeaderSlot)
{
    Panel panel({"amount>gate", "[tol", "reset]", "group", "mode"});
    auto& e = *panel.editor;
    e.comboWidths.push_back({"group", 40});
    e.comboWidths.push_back({"group", -100}); // widths add up in list order and never go negative
    e.comboWidths.push_back({"mode", 30});
    e.headerSlot = std::make_unique<juce::Component>();
    e.addAndMakeVisible(*e.headerSlot);
    e.resized();

    auto& amount = panel.control("amount");
    // The off switch takes 20 px from the knob: 104 - 20 = 84, and the switch starts right below
    // it at 66 + 84 = 150.
    EXPECT_EQ(amount.slider->getBounds(), juce::Rectangle<int>(190, 66, 104, 84));
    EXPECT_EQ(amount.button->getBounds(), juce::Rectangle<int>(204, 150, 76, 20));

    auto& reset = panel.control("reset"); // grouped button: narrower
    EXPECT_EQ(reset.button->getBounds(), juce::Rectangle<int>(398 + 10, 104, 84, 28));
    EXPECT_EQ(reset.nameLabel.getBounds(), juce::Rectangle<int>(398, 82, 104, 18));

    auto& group = panel.control("group"); // 92 + 40 = 132, then max(132 - 100, 0) = 32
    // Extra width moves the left edge only. The right edge stays where an unchanged combo has it:
    // 508 + 92 = 600 and 568 + 32 = 600.
    EXPECT_EQ(group.combo->getBounds(), juce::Rectangle<int>(502 + 6 - 40 + 100, 105, 32, 26));
    auto& mode = panel.control("mode");
    EXPECT_EQ(mode.combo->getBounds(), juce::Rectangle<int>(606 + 6 - 30, 105, 122, 26));
    // The label keeps its 104 px and follows the middle of the widened combo: 582 + 61 - 52 = 591,
    // not the cell's 606.
    EXPECT_EQ(mode.nameLabel.getBounds(), juce::Rectangle<int>(582 + 61 - 52, 82, 104, 18));

    EXPECT_EQ(e.headerSlot->getBounds(), juce::Rectangle<int>(5 * 104 - 2, 11, 88, 24));
}

TEST(EditorRefresh, SettingsAppendedAfterConstructionAreLaidOutByTheNextTick)
{
    // The owner fills these after construction and never calls resized(): the timer must notice.
    Panel panel({"!bypass", "group", "amount", "mode"});
    auto& e = *panel.editor;
    auto& amount = *panel.control("amount").slider;
    // Kept for the end of the test: none of the settings added below may move this knob.
    const auto amountBounds = amount.getBounds();

    for (int i = 0; i < 2; ++i)
        e.meters.push_back({"m" + juce::String(i), [] { return 0.0f; }});
    e.comboWidths.push_back({"group", 40});
    e.meterHidden = true;
    e.headerSlot = std::make_unique<juce::Component>(); // not even added as a child
    e.timerCallback();

    const int w = e.getWidth(); // 3 columns: 572
    // Each client meter takes a 76 px slot from the right edge and stands 27 px inside it: 572 -
    // 76 + 27 = 523 for the last, 572 - 152 + 27 = 447 for the one before.
    EXPECT_EQ(e.meters[1].bounds, juce::Rectangle<int>(w - 76 + 27, 66, 22, 128));
    EXPECT_EQ(e.meters[0].bounds, juce::Rectangle<int>(w - 152 + 27, 66, 22, 128));
    EXPECT_EQ(e.mainMeter.bar(), juce::Rectangle<int>());
    EXPECT_EQ(panel.control("group").combo->getBounds(), juce::Rectangle<int>(190 + 6 - 40, 105, 132, 26));
    EXPECT_EQ(e.headerSlot->getParentComponent(), &e);
    EXPECT_TRUE(e.headerSlot->isVisible());
    EXPECT_EQ(e.headerSlot->getBounds(), juce::Rectangle<int>(3 * 104 - 2, 11, 88, 24));

    // Later changes too, one at a time: a width in place, a meter shown again, a new slot.
    e.comboWidths[0].second = 10;
    // The list keeps its length and only a number inside it changed, so comparing sizes alone
    // would miss this.
    e.timerCallback();
    EXPECT_EQ(panel.control("group").combo->getBounds(), juce::Rectangle<int>(190 + 6 - 10, 105, 102, 26));
    e.meterHidden = false;
    e.timerCallback();
    EXPECT_EQ(e.mainMeter.bar(), juce::Rectangle<int>(w - 152 - 70 + 24, 66, 22, 128));
    // The assignment destroys the old slot, which JUCE then takes out of its parent. The tick has
    // to adopt the new one although a slot was already laid out before.
    e.headerSlot = std::make_unique<juce::Component>();
    e.timerCallback();
    EXPECT_EQ(e.headerSlot->getBounds(), juce::Rectangle<int>(3 * 104 - 2, 11, 88, 24));
    e.comboWidths.push_back({"mode", 30});
    e.timerCallback();
    EXPECT_EQ(panel.control("mode").combo->getBounds(), juce::Rectangle<int>(398 + 6 - 30, 105, 122, 26));

    // A tick with nothing changed lays nothing out: a child moved by hand stays where it is.
    amount.setBounds(0, 0, 10, 10);
    e.timerCallback();
    EXPECT_EQ(amount.getBounds(), juce::Rectangle<int>(0, 0, 10, 10));
    // An explicit resized() lays out even though no setting changed.
    e.resized();
    EXPECT_EQ(amount.getBounds(), amountBounds);
}

TEST(EditorRefresh, ClientMetersStandAtTheRightEdgeLastRightmost)
{
    Panel panel(kStrip);
    auto& e = *panel.editor;
    for (int i = 0; i < 2; ++i)
    {
        qm::Editor::Meter m;
        m.value = [] { return 0.0f; };
        e.meters.push_back(m);
    }
    e.resized();
    EXPECT_EQ(e.meters[1].bounds, juce::Rectangle<int>(939, 66, 22, 128));
    EXPECT_EQ(e.meters[0].bounds, juce::Rectangle<int>(863, 66, 22, 128));
    // The main meter moves left by the two client slots: 988 - 152 - 70 + 24 = 790.
    EXPECT_EQ(e.mainMeter.bar(), juce::Rectangle<int>(790, 66, 22, 128));

    e.meterHidden = true;
    e.resized();
    EXPECT_EQ(e.mainMeter.bar(), juce::Rectangle<int>());
}

TEST(EditorRefresh, MainMeterRisesAtOnceAndFallsByAFifthPerTick)
{
    Panel panel(kStrip);
    auto& e = *panel.editor;
    panel.meterInput = 10.0f;
    e.timerCallback();
    EXPECT_FLOAT_EQ(e.mainMeter.level(), 10.0f);
    panel.meterInput = 0.0f;
    // Each tick keeps 0.8 of the shown level. The fall is counted in ticks and not in time, so the
    // loop needs no wait.
    for (float expected : {8.0f, 6.4f, 5.12f})
    {
        e.timerCallback();
        EXPECT_NEAR(e.mainMeter.level(), expected, 1e-5f);
    }
}

TEST(EditorRefresh, NegativeLevelsCountOnlyWhenBipolar)
{
    Panel panel(kStrip);
    auto& e = *panel.editor;
    panel.meterInput = -3.0f;
    e.timerCallback();
    EXPECT_EQ(e.mainMeter.level(), 0.0f);

    // A range function makes the meter bipolar. From then on the level equals the input, sign
    // included.
    e.mainMeter.range = [] { return 12.0f; };
    e.timerCallback();
    EXPECT_EQ(e.mainMeter.level(), -3.0f);
    panel.meterInput = 7.5f;
    e.timerCallback();
    EXPECT_EQ(e.mainMeter.level(), 7.5f); // no smoothing either
    panel.meterInput = 1.0f;
    // With the usual fall this tick would show 7.5 x 0.8 = 6, so a level of 1 proves that the
    // input is taken directly.
    e.timerCallback();
    EXPECT_EQ(e.mainMeter.level(), 1.0f);
}

TEST(EditorRefresh, AlertBlinksOrangeAndRestoresTheRecordedColours)
{
    Panel panel(kStrip);
    auto& e = *panel.editor;
    auto& button = *panel.control("reset").button;
    juce::String text = "!Busy";
    // The leading ! marks the text as an alert and is not shown on the button.
    e.buttonStatuses.push_back({"reset", [&text] { return text; }});

    // The orange 0xffff9f43 at 45 % of its brightness: red 255 x 0.45 = 115, blue and green scaled
    // alike to 30 and 72.
    const juce::Colour dim(0xff73481eu);

    // One flag per blink phase. Both must be seen, but the first phase is not assumed; the loop
    // gives up after 30 rounds of 90 ms, 2.7 s.
    bool seen[2] = {false, false};
    for (int i = 0; i < 30 && !(seen[0] && seen[1]); ++i)
    {
        e.timerCallback();
        auto& status = e.buttonStatuses[0];
        ASSERT_TRUE(status.alertShown);
        ASSERT_TRUE(status.coloursSaved);
        // The expected colour follows the phase stored by this tick, so the check does not depend
        // on when the tick fell.
        const auto expected = status.blinkPhase == 0 ? qm::kOrange : dim;
        seen[status.blinkPhase] = true;
        EXPECT_EQ(button.getButtonText(), "Busy");
        EXPECT_EQ(button.findColour(juce::TextButton::buttonOnColourId), expected);
        EXPECT_EQ(button.findColour(juce::TextButton::buttonColourId), expected);
        EXPECT_EQ(button.findColour(juce::TextButton::textColourOffId), qm::kBg);
        juce::Thread::sleep(90);
    }
    EXPECT_TRUE(seen[0]);
    EXPECT_TRUE(seen[1]);
    // Several alert ticks may have passed, yet the saved colours are those from before the first.
    // Saving again during an alert would record the orange, and the restore would bring back the
    // wrong colour.
    EXPECT_EQ(e.buttonStatuses[0].savedButtonColour, qm::kPanel);
    EXPECT_EQ(e.buttonStatuses[0].savedOffTextColour, qm::kCream);

    text = "Reset";
    // The text without the mark ends the alert in the same tick that shows it.
    e.timerCallback();
    EXPECT_EQ(button.getButtonText(), "Reset");
    EXPECT_FALSE(e.buttonStatuses[0].alertShown);
    EXPECT_EQ(button.findColour(juce::TextButton::buttonOnColourId), qm::kCyan);
    EXPECT_EQ(button.findColour(juce::TextButton::buttonColourId), qm::kPanel);
    EXPECT_EQ(button.findColour(juce::TextButton::textColourOffId), qm::kCream);
}

TEST(EditorRefresh, StatusTextWithoutAlertChangesNoColour)
{
    Panel panel(kStrip);
    auto& e = *panel.editor;
    auto& button = *panel.control("reset").button;
    juce::String text = "...";
    e.buttonStatuses.push_back({"reset", [&text] { return text; }});
    e.timerCallback();
    EXPECT_EQ(button.getButtonText(), "...");
    text = "";
    e.timerCallback();
    EXPECT_EQ(button.getButtonText(), "..."); // an empty text leaves it unchanged
    text = "Reset";
    e.timerCallback();
    EXPECT_EQ(button.getButtonText(), "Reset");
    EXPECT_FALSE(e.buttonStatuses[0].coloursSaved);
    // isColourSpecified asks the button itself. findColour would fall back to the look and feel
    // and hide a colour that was written needlessly.
    EXPECT_FALSE(button.isColourSpecified(juce::TextButton::buttonOnColourId));
    EXPECT_FALSE(button.isColourSpecified(juce::TextButton::buttonColourId));
}

TEST(EditorRefresh, EnableConditionThatStaysTheSameNeverTouchesControls)
{
    Panel panel({"amount>gate", "tol"});
    auto& e = *panel.editor;
    auto& amount = panel.control("amount");
    amount.slider->setAlpha(0.7f); // a marker: written only if the editor acts
    bool condition = true;
    e.enableWhens.push_back({"amount", [&condition] { return condition; }});
    for (int i = 0; i < 5; ++i)
        e.timerCallback();
    // JUCE keeps a component's alpha in 8 bits, so 0.7 and 0.3 come back slightly off and need the
    // tolerance, while 1.0 is exact.
    EXPECT_NEAR(amount.slider->getAlpha(), 0.7f, 0.01f);
    EXPECT_TRUE(amount.slider->isEnabled());

    condition = false;
    e.timerCallback();
    // The last result is kept as 0 for false; the next tick compares with it to find a change.
    EXPECT_EQ(e.enableWhens[0].last, 0);
    EXPECT_FALSE(amount.slider->isEnabled());
    EXPECT_NEAR(amount.slider->getAlpha(), 0.3f, 0.01f);
    EXPECT_NEAR(amount.nameLabel.getAlpha(), 0.45f, 0.01f);
    // The condition covers the knob, its label and its off switch together. The entry names
    // amount, so tol stays enabled.
    EXPECT_FALSE(amount.button->isEnabled());
    EXPECT_NEAR(amount.button->getAlpha(), 0.3f, 0.01f);
    EXPECT_TRUE(panel.control("tol").slider->isEnabled());

    condition = true;
    e.timerCallback();
    EXPECT_TRUE(amount.slider->isEnabled());
    EXPECT_EQ(amount.slider->getAlpha(), 1.0f);
    EXPECT_EQ(amount.nameLabel.getAlpha(), 1.0f);
    EXPECT_TRUE(amount.button->isEnabled());
}

TEST(EditorRefresh, LabelTextsRingsAndMinis)
{
    Panel panel(kStrip);
    auto& e = *panel.editor;
    auto& amount = panel.control("amount");
    e.labelTexts.push_back({"amount", [] { return juce::String("Wet"); }});

    float ringInput = 2.0f;
    // The ring gets an input function and a full-scale value, so 2 of 4 shows as 0.5. It falls
    // like the main meter: 0.5 x 0.8 = 0.4.
    e.rings.push_back({std::make_unique<qm::Ring>([&ringInput] { return ringInput; }, 4.0f), &amount});
    e.minis.push_back({std::make_unique<juce::TextButton>("A"), nullptr, &amount});
    e.minis.push_back({std::make_unique<juce::TextButton>("ABC"), nullptr, &amount});
    e.minis.push_back({std::make_unique<juce::TextButton>("LONGER"), nullptr, &panel.control("tol")});
    e.timerCallback();

    EXPECT_EQ(amount.nameLabel.getText(), "Wet");
    auto& ring = *e.rings[0].ring;
    // The ring was only put into the list; the tick makes it a child and places it 4 px outside
    // the knob.
    EXPECT_EQ(ring.getParentComponent(), &e);
    EXPECT_EQ(ring.getBounds(), amount.slider->getBounds().expanded(4));
    EXPECT_TRUE(ring.isVisible());
    EXPECT_FLOAT_EQ(ring.level(), 0.5f);
    ringInput = 0.0f;
    e.timerCallback();
    EXPECT_FLOAT_EQ(ring.level(), 0.4f);

    const auto lb = amount.nameLabel.getBounds();
    const int cx = lb.getX() + lb.getWidth() / 2;
    // Measured after the tick, so this is the width of the new text and not of the parameter's
    // name.
    const int tw = juce::roundToInt(amount.nameLabel.getFont().getStringWidthFloat("Wet"));
    // The one-letter mini goes to the right. With the label from 294 to 398 it starts at 384 or 4
    // px after the text, whichever is further right.
    EXPECT_EQ(e.minis[0].button->getBounds(),
              juce::Rectangle<int>(std::max(lb.getRight() - 18 + 4, cx + tw / 2 + 4), lb.getY() + 2, 18, 14));
    // The three-letter mini goes to the left. It starts at 290 or ends 4 px before the text,
    // whichever is further left.
    EXPECT_EQ(e.minis[1].button->getBounds(),
              juce::Rectangle<int>(std::min(cx - (tw / 2 + 32) - 4, lb.getX() - 4), lb.getY() + 2, 32, 14));
    EXPECT_EQ(e.minis[2].button->getWidth(), 40);
    EXPECT_TRUE(e.minis[0].button->isVisible());

    // While an overlay is active, a tick hides rings and minis although their control has not
    // changed.
    e.overlayActive = true;
    e.timerCallback();
    EXPECT_FALSE(ring.isVisible());
    EXPECT_FALSE(e.minis[0].button->isVisible());
}

TEST(EditorRefresh, ClickOnALockedKnobUnlocksItWithoutChangingItsValue)
{
    Panel panel({"?tol", "amount"});
    auto& e = *panel.editor;
    auto& tol = panel.control("tol");
    const auto centre = tol.slider->getBounds().getCentre();
    // getComponentAt finds nothing in an invisible component, so the editor is made visible even
    // without a window.
    e.setVisible(true);
    EXPECT_EQ(e.getComponentAt(centre), &e); // the click passes through the locked knob

    e.mouseDown(mouseAt(e, centre));
    e.mouseUp(mouseAt(e, centre));
    EXPECT_FALSE(tol.locked);
    EXPECT_EQ(tol.slider->getAlpha(), 1.0f);
    EXPECT_EQ(tol.nameLabel.getAlpha(), 1.0f);
    // 50 is the parameter's default: the click is spent on unlocking and does not turn the knob.
    EXPECT_EQ(panel.processor.raw("tol"), 50.0f);
    EXPECT_NE(e.getComponentAt(centre), &e); // now the knob takes the next drag

    // The synchronous notification writes the parameter inside this call, so the next line can
    // read it.
    tol.slider->setValue(70.0, juce::sendNotificationSync);
    EXPECT_EQ(panel.processor.raw("tol"), 70.0f);
}

TEST(EditorRefresh, ClickOnADimmedKnobReleasesItsOffSwitch)
{
    Panel panel({"amount>gate"});
    auto& e = *panel.editor;
    auto& amount = panel.control("amount");
    panel.processor.set("amount", 33.0f);
    // Choice 1 of gate is its "Off", so this switches amount off and dims it before the click.
    panel.processor.set("gate", 1.0f);
    const auto centre = amount.slider->getBounds().getCentre();
    e.setVisible(true);
    EXPECT_EQ(e.getComponentAt(centre), &e);

    e.mouseDown(mouseAt(e, centre));
    // The press alone is enough, no mouseUp is sent. The gate returns to choice 0 and amount keeps
    // its 33.
    EXPECT_EQ(panel.processor.raw("gate"), 0.0f);
    EXPECT_EQ(panel.processor.raw("amount"), 33.0f);
    EXPECT_EQ(amount.slider->getAlpha(), 1.0f);
    EXPECT_FALSE(amount.button->getToggleState());
}

TEST(EditorRefresh, MeterDragMapsThePointerBetweenLowAndHigh)
{
    Panel panel(kStrip);
    auto& e = *panel.editor;
    std::vector<float> set;
    std::vector<bool> gestures;
    e.meters.push_back(draggableMeter(set, gestures));
    // The changed height also triggers the layout that places the meter just added. With 100 px
    // for a range of 40, one pixel is worth 0.4.
    e.setSize(988, 192); // meter height 192 - 48 - 44 = 100
    const auto b = e.meters[0].bounds;
    ASSERT_EQ(b.getHeight(), 100);

    // The area that reacts is wider than the bar: 10 px to its left still counts, 30 px does not.
    e.mouseMove(mouseAt(e, {b.getX() - 10, b.getY() + 50}));
    EXPECT_EQ(e.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::UpDownResizeCursor));
    e.mouseMove(mouseAt(e, {b.getX() - 30, b.getY() + 50}));
    EXPECT_EQ(e.getMouseCursor(), juce::MouseCursor());

    // A press opens the gesture and sets a value before the pointer moves. 30 px above the bottom
    // is 0.3 of the range: -10 + 0.3 x 40 = 2.
    e.mouseDown(mouseAt(e, {b.getX() + 5, b.getBottom() - 30}));
    EXPECT_EQ(e.dragMeter, 0);
    ASSERT_EQ(gestures.size(), 1u);
    EXPECT_TRUE(gestures[0]);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_NEAR(set[0], -10.0f + 0.3f * 40.0f, 1e-4f);

    // Once grabbed, the meter follows the pointer beyond the bar, and the value stops at low or
    // high.
    e.mouseDrag(mouseAt(e, {b.getX() + 5, b.getBottom() + 40}));
    EXPECT_EQ(set.back(), -10.0f);
    e.mouseDrag(mouseAt(e, {b.getX() + 5, b.getY() - 40}));
    EXPECT_EQ(set.back(), 30.0f);

    e.mouseUp(mouseAt(e, {b.getX() + 5, b.getY() - 40}));
    EXPECT_EQ(e.dragMeter, -1);
    ASSERT_EQ(gestures.size(), 2u);
    EXPECT_FALSE(gestures[1]);
}

TEST(EditorRefresh, MeterWithoutSetterIsNeverDragged)
{
    Panel panel(kStrip);
    auto& e = *panel.editor;
    qm::Editor::Meter meter;
    meter.value = [] { return 0.0f; };
    e.meters.push_back(meter);
    e.resized();
    const auto centre = e.meters[0].bounds.getCentre();
    e.mouseDown(mouseAt(e, centre));
    EXPECT_EQ(e.dragMeter, -1);
    // No meter was grabbed, so drag and release must do nothing; there is no setter or gesture
    // function to call.
    e.mouseDrag(mouseAt(e, centre));
    e.mouseUp(mouseAt(e, centre));
}

TEST(EditorRefresh, OverlayHooksTakeThePointerWhileActive)
{
    Panel panel(kStrip);
    auto& e = *panel.editor;
    std::vector<int> phases;
    // The second argument tells the phase: 0 for press, 1 for drag, 2 for release.
    e.overlayMouse = [&phases](const juce::MouseEvent&, int phase) {
        phases.push_back(phase);
        return true;
    };
    const juce::Point<int> inside(300, 100);
    e.mouseDown(mouseAt(e, inside)); // inactive: the hook is not asked
    e.mouseUp(mouseAt(e, inside));
    EXPECT_TRUE(phases.empty());

    e.overlayActive = true;
    e.mouseDown(mouseAt(e, inside));
    EXPECT_TRUE(e.overlayDragging);
    e.mouseDrag(mouseAt(e, inside));
    e.mouseUp(mouseAt(e, inside));
    EXPECT_FALSE(e.overlayDragging);
    EXPECT_EQ(phases, (std::vector<int>{0, 1, 2}));
}

namespace
{
/** Records what a component asks to repaint: JUCE hands every repaint of a component with a
    cached image to the image first, with or without a window. */
struct RepaintRecorder : juce::CachedComponentImage
{
    void paint(juce::Graphics&) override {}
    // JUCE calls this for a repaint of the whole component and invalidate for a part, so the two
    // kinds are recorded apart.
    bool invalidateAll() override
    {
        all = true;
        return false; // swallow it: there is no window to pass it to
    }
    // Repaints of child components arrive here too, already in the editor's coordinates and
    // clipped to its bounds.
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas.push_back(area);
        return false;
    }
    void releaseResources() override {}
    void clear()
    {
        all = false;
        areas.clear();
    }
    bool all = false;
    std::vector<juce::Rectangle<int>> areas;
};
} // namespace

TEST(EditorRefresh, IdlePanelRepaintsOnlyTheMeterStripAndEachLevelDisplayOnlyItself)
{
    Panel panel(kStrip);
    auto& e = *panel.editor;
    // JUCE drops repaints of an invisible component, so the recorder would stay empty without
    // this.
    e.setVisible(true);
    auto* recorder = new RepaintRecorder();
    e.setCachedComponentImage(recorder); // owned by the editor from here on

    e.timerCallback(); // first tick: the latency (0) differs from the never-drawn -1
    recorder->clear();
    // No paint runs here to store the latency shown, so it is set by hand. Otherwise the next tick
    // would ask for the header strip again.
    e.shownLatency = 0;
    e.timerCallback();
    EXPECT_FALSE(recorder->all);
    // One idle tick gives one area. Unclipped it would reach from x = 912 to 994; the panel ends
    // at 988, so 76 px of width remain.
    ASSERT_EQ(recorder->areas.size(), 1u);
    // The meter strip: the bar grown by 30 left and right and 22 up and down (clipped by JUCE).
    EXPECT_EQ(recorder->areas[0],
              juce::Rectangle<int>(942 - 30, 66 - 22, 22 + 60, 128 + 44).getIntersection(e.getLocalBounds()));

    recorder->clear();
    panel.processor.setLatencySamples(256); // the header strip too
    e.timerCallback();
    ASSERT_EQ(recorder->areas.size(), 2u);
    EXPECT_EQ(recorder->areas[0], juce::Rectangle<int>(0, 0, 988, 48));

    // A client meter or a knob overlay repaints its own area, never the whole panel.
    const auto knob = panel.control("amount").slider->getBounds();
    for (int kind = 0; kind < 4; ++kind)
    {
        // Each round keeps one kind of display only, so a recorded area can be traced to that
        // kind.
        e.meters.clear();
        e.knobMeters.clear();
        e.knobLevels.clear();
        e.knobThresholds.clear();
        auto source = [] { return 0.5f; };
        if (kind == 0)
            e.meters.push_back({"m", source});
        if (kind == 1)
            e.knobMeters.push_back({"amount", source, 1.0f});
        if (kind == 2)
            e.knobLevels.push_back({"amount", source});
        if (kind == 3)
            e.knobThresholds.push_back({"amount", source});
        e.timerCallback(); // lays the new display out
        e.shownLatency = 256;
        // The tick that lays out may repaint more than the display, so its records are dropped and
        // only the following idle tick is judged.
        recorder->clear();
        e.timerCallback();
        EXPECT_FALSE(recorder->all) << kind;
        const auto own = kind == 0 ? e.meters[0].bounds : knob;
        EXPECT_TRUE(std::any_of(recorder->areas.begin(), recorder->areas.end(),
                                [own](auto area) { return area.contains(own); }))
            << kind;
        // A partial repaint as large as the grid would land in areas and leave all false, so it is
        // ruled out separately.
        EXPECT_FALSE(std::any_of(recorder->areas.begin(), recorder->areas.end(),
                                 [&e](auto area) { return area.contains(e.gridArea); }))
            << kind;
    }
    // This deletes the recorder, so the pointer must not be used afterwards.
    e.setCachedComponentImage(nullptr);
}
