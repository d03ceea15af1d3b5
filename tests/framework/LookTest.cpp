// qm::Look: the colour formulas, the colour settings and the drawing routines, probed on images.
#include <juce_gui_basics/juce_gui_basics.h>

#include "qm/Look.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The framework's colour formulas, written out independently of the framework's helpers.
int formulaBrighter(int channel, float a)
{
    // The divisor is volatile so the compiler has to load it and divide by it. If it folded the
    // value into a multiplication by a reciprocal, some results would land on the other side of a
    // whole number, and the formula would no longer be an independent reference.
    volatile float divisor = 1.0f + a; // keep the division a division
    // The distance to white is divided and the result truncated. For channel 96 and amount 0.06,
    // 159 / 1.06 comes out a hair above 150 in float, so 255 minus it is just under 105 and
    // truncates to 104.
    return static_cast<int>(255.0f - static_cast<float>(255 - channel) / divisor);
}

// Divides the channel itself, so black stays 0 and the result is truncated towards it. For channel
// 18 and amount 0.2 the float quotient falls just short of 15, which gives 14.
int formulaDarker(int channel, float a)
{
    volatile float divisor = 1.0f + a;
    return static_cast<int>(static_cast<float>(channel) / divisor);
}

// Shared by the two formula tests below, so an amount added here is checked against the helpers
// and also counted in the comparison with JUCE.
constexpr float kAmounts[] = {0.06f, 0.08f, 0.12f, 0.13f, 0.14f, 0.2f, 0.25f};

// The image starts fully transparent, so an alpha of 0 in a later probe means that nothing was
// drawn there. juce::Image is a reference-counted handle, so returning it by value does not copy
// the pixels.
juce::Image render(int w, int h, const std::function<void(juce::Graphics&)>& draw)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    draw(g);
    return image;
}
} // namespace

TEST(Look, HelpersFollowTheBrighterAndDarkerFormulasOnEveryChannel)
{
    for (float a : kAmounts)
    {
        for (int c = 0; c < 256; ++c)
        {
            // Red, green and blue get different values, so a helper that mixed up channels would
            // be caught: c = 10 gives 10, 245 and 5. The half-transparent alpha shows that shading
            // leaves transparency alone.
            const juce::Colour colour(static_cast<juce::uint8>(c), static_cast<juce::uint8>(255 - c),
                                      static_cast<juce::uint8>(c / 2), static_cast<juce::uint8>(0x80));
            const auto b = qm::brighter(colour, a);
            const auto d = qm::darker(colour, a);
            // ASSERT stops the test at the first mismatch, and the streamed amount and channel
            // identify the failing case among the 1792 combinations.
            ASSERT_EQ(b.getRed(), formulaBrighter(c, a)) << a << " " << c;
            ASSERT_EQ(b.getGreen(), formulaBrighter(255 - c, a));
            ASSERT_EQ(b.getBlue(), formulaBrighter(c / 2, a));
            ASSERT_EQ(d.getRed(), formulaDarker(c, a)) << a << " " << c;
            ASSERT_EQ(d.getGreen(), formulaDarker(255 - c, a));
            ASSERT_EQ(d.getBlue(), formulaDarker(c / 2, a));
            ASSERT_EQ(b.getAlpha(), 0x80);
            ASSERT_EQ(d.getAlpha(), 0x80);
        }
    }
}

TEST(Look, Juce7BrighterAndDarkerDifferFromTheFormulasSoTheHelpersAreNeeded)
{
    // JUCE 7 multiplies by 1 / (1 + a) instead of dividing, which truncates some channels one
    // step differently. These cases are exactly the ones the framework's buttons can meet.
    int brighterMismatches = 0;
    int darkerMismatches = 0;
    for (float a : kAmounts)
    {
        for (int c = 0; c < 256; ++c)
        {
            // A grey has three equal channels, so comparing red alone is enough in this loop.
            const juce::Colour grey(static_cast<juce::uint8>(c), static_cast<juce::uint8>(c),
                                    static_cast<juce::uint8>(c));
            brighterMismatches += grey.brighter(a).getRed() != formulaBrighter(c, a) ? 1 : 0;
            darkerMismatches += grey.darker(a).getRed() != formulaDarker(c, a) ? 1 : 0;
        }
    }
    // A failure here would mean that JUCE's own functions now agree with the formulas for these
    // amounts, and that the reason for separate helpers has gone.
    EXPECT_GT(brighterMismatches, 0);
    EXPECT_GT(darkerMismatches, 0);
    // Multiplying 18 by the rounded reciprocal of 1.2 reaches 15, while the true division stays
    // just below it and truncates to 14.
    EXPECT_EQ(juce::Colour(18, 18, 18).darker(0.2f).getRed(), 15);
    EXPECT_EQ(qm::darker(juce::Colour(18, 18, 18), 0.2f).getRed(), 14);
    EXPECT_EQ(juce::Colour(96, 96, 96).brighter(0.06f).getRed(), 105);
    EXPECT_EQ(qm::brighter(juce::Colour(96, 96, 96), 0.06f).getRed(), 104);
}

TEST(Look, PanelShadesMatchTheStatedWords)
{
    // The knob test below expects this same value for the unlit part of the arc.
    EXPECT_EQ(qm::brighter(qm::kPanel, 0.25f).getARGB(), 0xff464a54u);
    EXPECT_EQ(qm::brighter(qm::kPanel, 0.12f).getARGB(), 0xff303540u);
}

TEST(Look, AlphaMultipliedIsRoundedAndCappedLikeJuce)
{
    // The factor 1.7 is there to reach the cap: alpha 200 would become 340 and has to stop at 255
    // instead of wrapping round in eight bits.
    for (float f : {0.5f, 1.0f, 0.16f, 0.3f, 1.7f})
    {
        for (int a = 0; a < 256; ++a)
        {
            const auto c = juce::Colour(0x0019f0d8).withAlpha(static_cast<juce::uint8>(a));
            const auto m = qm::withMultipliedAlpha(c, f);
            ASSERT_EQ(m.getAlpha(), std::min(255, juce::roundToInt(static_cast<float>(a) * f)));
            // The colour bits must survive even when the alpha is 0.
            ASSERT_EQ(m.getARGB() & 0xffffffu, 0x19f0d8u);
        }
    }
    // 255 * 0.5 is 127.5, which rounds to 128; truncation would give 127.
    EXPECT_EQ(qm::withMultipliedAlpha(qm::kPanel, 0.5f).getAlpha(), 128);
}

TEST(Look, ColourSettings)
{
    qm::Look look;
    EXPECT_EQ(look.findColour(juce::Slider::textBoxTextColourId), qm::kCream);
    // An ARGB value of 0 is fully transparent, so the text box shows no outline.
    EXPECT_EQ(look.findColour(juce::Slider::textBoxOutlineColourId).getARGB(), 0u);
    EXPECT_EQ(look.findColour(juce::Label::textColourId), qm::kCream);
    EXPECT_EQ(look.findColour(juce::ComboBox::backgroundColourId), qm::kPanel);
    EXPECT_EQ(look.findColour(juce::ComboBox::textColourId), qm::kCream);
    // Alpha 0x80 is 128 of 255, about half. The menu highlight below uses the same RGB at 0x4c,
    // which is 76 of 255 or about 30 percent.
    EXPECT_EQ(look.findColour(juce::ComboBox::outlineColourId).getARGB(), 0x8019f0d8u);
    EXPECT_EQ(look.findColour(juce::ComboBox::arrowColourId), qm::kCyan);
    EXPECT_EQ(look.findColour(juce::PopupMenu::backgroundColourId), qm::kPanel);
    EXPECT_EQ(look.findColour(juce::PopupMenu::textColourId), qm::kCream);
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0x4c19f0d8u);
    EXPECT_EQ(look.findColour(juce::TextButton::buttonColourId), qm::kPanel);
    EXPECT_EQ(look.findColour(juce::TextButton::buttonOnColourId), qm::kCyan);
    EXPECT_EQ(look.findColour(juce::TextButton::textColourOffId), qm::kCream);
    EXPECT_EQ(look.findColour(juce::TextButton::textColourOnId), qm::kBg);
    EXPECT_EQ(look.findColour(juce::ComboBox::buttonColourId), qm::kPanel);
}

TEST(Look, FlatButtonHasNoShadowAndHalfAlphaWhenDisabled)
{
    // Declared before the button so that it is destroyed after it: setLookAndFeel takes no
    // ownership, and a look must outlive the components that use it.
    qm::Look look;
    juce::TextButton button;
    button.setLookAndFeel(&look);
    button.getProperties().set("qmFlat", true);
    button.setBounds(0, 0, 60, 24);
    const juce::Colour fill(0xff3d8bff);

    // The image is two rows taller than the 24-pixel button, so a shadow falling below it would
    // show up in row 25.
    auto enabled = render(60, 26, [&](juce::Graphics& g) { look.drawButtonBackground(g, button, fill, false, false); });
    EXPECT_EQ(enabled.getPixelAt(30, 12).getARGB(), 0xff3d8bffu);
    EXPECT_EQ(enabled.getPixelAt(30, 25).getAlpha(), 0); // no shadow below the button

    // The drawing call has no argument for this; the routine has to ask the button whether it is
    // enabled.
    button.setEnabled(false);
    auto disabled = render(60, 26, [&](juce::Graphics& g) { look.drawButtonBackground(g, button, fill, false, false); });
    EXPECT_EQ(disabled.getPixelAt(30, 12).getAlpha(), 128);

    // Enabled again first, or the half alpha would be mixed into the pressed colour. Pressing
    // brightens by 0.12, which takes the fill's red from 61 to 81.
    button.setEnabled(true);
    auto down = render(60, 26, [&](juce::Graphics& g) { look.drawButtonBackground(g, button, fill, false, true); });
    EXPECT_EQ(down.getPixelAt(30, 12).getARGB(), qm::brighter(fill, 0.12f).getARGB());
    button.setLookAndFeel(nullptr);
}

TEST(Look, RaisedButtonShadowGradientAndToggledOutline)
{
    qm::Look look;
    juce::TextButton button;
    button.setLookAndFeel(&look);
    button.setBounds(0, 0, 60, 28);
    const auto fill = qm::kPanel;

    auto up = render(60, 28, [&](juce::Graphics& g) { look.drawButtonBackground(g, button, fill, false, false); });
    // Light at the top, dark at the bottom, a shadow in the bottom row.
    const auto top = up.getPixelAt(30, 3);
    const auto bottom = up.getPixelAt(30, 23);
    EXPECT_GT(top.getBrightness(), bottom.getBrightness());
    EXPECT_GT(up.getPixelAt(30, 27).getAlpha(), 0);
    // Untoggled: a cyan outline on the left edge.
    EXPECT_GT(up.getPixelAt(0, 14).getGreen(), up.getPixelAt(0, 14).getRed());

    auto down = render(60, 28, [&](juce::Graphics& g) { look.drawButtonBackground(g, button, fill, false, true); });
    // Pressing turns the gradient round: the top is now darker than the bottom.
    EXPECT_LT(down.getPixelAt(30, 4).getBrightness(), down.getPixelAt(30, 23).getBrightness());

    // The toggle state is read from the button, but the fill is an argument, so the test passes
    // the cyan that the settings give for buttonOnColourId.
    button.setToggleState(true, juce::dontSendNotification);
    auto toggled = render(60, 28, [&](juce::Graphics& g) { look.drawButtonBackground(g, button, qm::kCyan, false, false); });
    // No outline when toggled: the left edge shows the fill's own colour family, not the outline.
    const auto edge = toggled.getPixelAt(0, 14);
    const auto inside = toggled.getPixelAt(2, 14);
    EXPECT_LE(std::abs(static_cast<int>(edge.getRed()) - static_cast<int>(inside.getRed())), 40);
    button.setLookAndFeel(nullptr);
}

TEST(Look, PowerGlyphSizesAndTextOffset)
{
    qm::Look look;
    juce::TextButton button("BYPASS");
    button.setLookAndFeel(&look);
    button.getProperties().set("qmPower", true);
    button.setBounds(0, 0, 98, 20);

    auto image = render(98, 20, [&](juce::Graphics& g) { look.drawButtonText(g, button, false, false); });
    // A 20-pixel button has a 10-pixel glyph centred at (14, 10.5): cyan ring pixels left and right.
    EXPECT_GT(image.getPixelAt(9, 11).getAlpha(), 100);
    EXPECT_GT(image.getPixelAt(19, 11).getAlpha(), 100);
    EXPECT_EQ(image.getPixelAt(9, 11).getGreen() > 200, true);
    // Nothing in the 2 pixels between the glyph and the text area.
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ(image.getPixelAt(21, y).getAlpha(), 0) << y;

    button.setEnabled(false);
    auto disabled = render(98, 20, [&](juce::Graphics& g) { look.drawButtonText(g, button, false, false); });
    // Disabling must leave the glyph's ring unchanged, unlike the flat button's background, which
    // drops to half alpha.
    EXPECT_EQ(disabled.getPixelAt(9, 11).getARGB(), image.getPixelAt(9, 11).getARGB());
    button.setLookAndFeel(nullptr);
}

TEST(Look, ComboChevronSitsElevenToNineteenPixelsFromTheRight)
{
    qm::Look look;
    // Two widths show that the chevron is tied to the right edge: its tip is probed at x = 77 for
    // 92 and at x = 145 for 160.
    for (int width : {92, 160})
    {
        juce::ComboBox box;
        box.setLookAndFeel(&look);
        box.setBounds(0, 0, width, 26);
        // The four zeros are the button rectangle. It is empty here, so the chevron's place has to
        // come from the width.
        auto image = render(width, 26, [&](juce::Graphics& g) { look.drawComboBox(g, width, 26, false, 0, 0, 0, 0, box); });
        // The tip at (w - 15, 15) is cyan; 25 pixels from the right edge is the plain background.
        const auto tip = image.getPixelAt(width - 15, 14);
        EXPECT_GT(tip.getGreen(), 150) << width;
        EXPECT_EQ(image.getPixelAt(width - 25, 14).getARGB(), qm::kPanel.getARGB()) << width;
        box.setLookAndFeel(nullptr);
    }
}

TEST(Look, KnobValueArcIsCyanUnlessTheSliderHasItsOwnColour)
{
    qm::Look look;
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&look);
    // JUCE's default rotary range runs from 1.2 pi to 2.8 pi, so 12 o'clock at 2 pi is its
    // midpoint: lit at position 1 and unlit at position 0.
    const auto rotary = slider.getRotaryParameters();
    const float start = rotary.startAngleRadians;
    const float end = rotary.endAngleRadians;

    // A 104 x 104 area: R = 46, arc radius 43 around (52, 52). Probe at 12 o'clock (angle 2 pi).
    auto probe = [](const juce::Image& image) { return image.getPixelAt(52, 52 - 43); };
    auto full = render(104, 104, [&](juce::Graphics& g) { look.drawRotarySlider(g, 0, 0, 104, 104, 1.0f, start, end, slider); });
    EXPECT_EQ(probe(full).getARGB(), qm::kCyan.getARGB());
    auto empty = render(104, 104, [&](juce::Graphics& g) { look.drawRotarySlider(g, 0, 0, 104, 104, 0.0f, start, end, slider); });
    EXPECT_EQ(probe(empty).getARGB(), 0xff464a54u);

    // Set on the slider itself, not on the look, and it must take the place of the cyan in the
    // value arc.
    slider.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(0xffff00ff));
    auto own = render(104, 104, [&](juce::Graphics& g) { look.drawRotarySlider(g, 0, 0, 104, 104, 1.0f, start, end, slider); });
    EXPECT_EQ(probe(own).getARGB(), 0xffff00ffu);

    // The pointer at position 1 points to the end angle; at the centre the face is dark.
    EXPECT_LT(full.getPixelAt(52, 52).getBrightness(), 0.3f);
    slider.setLookAndFeel(nullptr);
}
