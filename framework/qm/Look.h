// The framework's look-and-feel: the palette as colour settings, raised and flat button backgrounds,
// the power-glyph button text, the combo box and the rotary knob.
#pragma once

#include "Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** brighter(a) with the framework's exact formula: each channel becomes
    255 - (255 - channel) / (1 + a), computed in float and truncated; alpha unchanged.
    JUCE 7's Colour::brighter multiplies by the reciprocal instead, which truncates some channels one
    step differently (for example 0.06 on a channel of 96), so the framework never calls it. */
juce::Colour brighter(juce::Colour colour, float amount) noexcept;

/** darker(a) with the framework's exact formula: channel / (1 + a) in float, truncated; alpha
    unchanged. JUCE 7's Colour::darker differs on some channels (for example 0.2 on 18). */
juce::Colour darker(juce::Colour colour, float amount) noexcept;

/** "Alpha multiplied by f": alpha := min(255, alpha * f rounded to the nearest integer). This is
    exactly JUCE's withMultipliedAlpha (roundToInt, ties to even), which the tests check. */
juce::Colour withMultipliedAlpha(juce::Colour colour, float factor) noexcept;

/** The panel's look-and-feel. Buttons carrying the component property "qmFlat" get the flat
    background; "qmPower" draws a power glyph left of the text. Everything not overridden is
    LookAndFeel_V4 with the palette colours. */
class Look : public juce::LookAndFeel_V4
{
public:
    Look();
    ~Look() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button,
                              const juce::Colour& backgroundColour, bool highlighted,
                              bool down) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted,
                        bool down) override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool down, int buttonX,
                      int buttonY, int buttonW, int buttonH, juce::ComboBox& box) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                          float position, float startAngle, float endAngle,
                          juce::Slider& slider) override;

    /** Names of the component properties that select the button styles (presence only). */
    static constexpr const char* kFlatProperty = "qmFlat";
    static constexpr const char* kPowerProperty = "qmPower";
};
} // namespace qm
