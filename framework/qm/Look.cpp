// qm::Look: the palette installed as colour settings and the four drawing routines the panel
// replaces (button background, button text, combo box, rotary knob).
#include "Look.h"

#include <algorithm>
#include <cmath>

namespace qm
{
namespace
{
juce::uint8 channelBrighter(juce::uint8 channel, float amount) noexcept
{
    // Single-precision division, then truncation: the framework's formula, not JUCE's reciprocal.
    const float divisor = 1.0f + amount;
    return static_cast<juce::uint8>(255.0f - static_cast<float>(255 - channel) / divisor);
}

juce::uint8 channelDarker(juce::uint8 channel, float amount) noexcept
{
    const float divisor = 1.0f + amount;
    return static_cast<juce::uint8>(static_cast<float>(channel) / divisor);
}

// Knob geometry: the 6-pixel inset around the knob area, the gap between the value
// track and the knob body, and the drop shadow's reach and drop.
constexpr float kKnobInset = 6.0f;
constexpr float kKnobGap = 22.0f;
constexpr float kTrackInset = 3.0f; // the value track's radius, inside the inset area's half size
constexpr float kShadowReach = 8.0f;
constexpr float kShadowDrop = 3.5f;
constexpr float kTrackThickness = 5.0f;
constexpr float kBezelShare = 0.11f; // the bezel's width as a share of the body's radius
constexpr float kMinBezel = 2.0f;
constexpr float kRimInset = 0.8f;    // rim light and shade, inside the face's edge

/** Where a knob's parts lie, from the area JUCE gives the knob. */
struct KnobGeometry
{
    explicit KnobGeometry(juce::Rectangle<float> area)
    {
        const auto inset = area.reduced(kKnobInset);
        const float size = std::min(inset.getWidth(), inset.getHeight());
        cx = inset.getCentreX();
        cy = inset.getCentreY();
        trackR = size / 2.0f - kTrackInset;
        // Areas under 34 pixels would give a negative body radius; clamp it.
        bodyR = std::max((size - kKnobGap) / 2.0f, 0.0f);
        bezel = std::max(bodyR * kBezelShare, kMinBezel);
        faceD = std::max(2.0f * bodyR - 2.0f * bezel, 0.0f);
        faceR = faceD / 2.0f;
    }

    float cx = 0.0f; ///< centre
    float cy = 0.0f;
    float trackR = 0.0f; ///< the value track's radius
    float bodyR = 0.0f;  ///< the body's radius, bezel included
    float bezel = 0.0f;  ///< the bezel's width
    float faceD = 0.0f;  ///< the face's diameter, inside the bezel
    float faceR = 0.0f;
};

/** A soft drop shadow below the body. */
void paintKnobShadow(juce::Graphics& g, const KnobGeometry& knob)
{
    const float shadowR = knob.bodyR + kShadowReach;
    const float shadowY = knob.cy + kShadowDrop;
    juce::ColourGradient shadow(juce::Colour(0x99000000), knob.cx, shadowY, juce::Colour(0x00000000), knob.cx,
                                shadowY + shadowR, true);
    if (shadowR > 0.0f)
        shadow.addColour(static_cast<double>(knob.bodyR / shadowR * 0.92f), juce::Colour(0x73000000));
    g.setGradientFill(shadow);
    g.fillEllipse(knob.cx - shadowR, shadowY - shadowR, 2.0f * shadowR, 2.0f * shadowR);
}

/** The grey track over the whole travel, then the value arc from its start to toAngle. */
void paintKnobTrack(juce::Graphics& g, const KnobGeometry& knob, float startAngle, float endAngle, float toAngle,
                    juce::Colour valueColour)
{
    const juce::PathStrokeType stroke(kTrackThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path track;
    track.addCentredArc(knob.cx, knob.cy, knob.trackR, knob.trackR, 0.0f, startAngle, endAngle, true);
    g.setColour(brighter(kPanel, 0.25f));
    g.strokePath(track, stroke);

    juce::Path value;
    value.addCentredArc(knob.cx, knob.cy, knob.trackR, knob.trackR, 0.0f, startAngle, toAngle, true);
    g.setColour(valueColour);
    g.strokePath(value, stroke);
}

/** The bezel lit from above, the face with a sheen towards the top left, and the face's rim: light
    around 12 o'clock, shade around 6. */
void paintKnobBody(juce::Graphics& g, const KnobGeometry& knob)
{
    const float cx = knob.cx;
    const float cy = knob.cy;
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff4a546c), cx, cy - knob.bodyR, juce::Colour(0xff07090d),
                                           cx, cy + knob.bodyR, false));
    g.fillEllipse(cx - knob.bodyR, cy - knob.bodyR, 2.0f * knob.bodyR, 2.0f * knob.bodyR);

    const float faceR = knob.faceR;
    juce::ColourGradient face(juce::Colour(0xff353d52), cx - 0.4f * faceR, cy - 0.55f * faceR,
                              juce::Colour(0xff10131c), cx + 0.5f * faceR, cy + 1.05f * faceR, true);
    face.addColour(0.55, juce::Colour(0xff1c2130));
    g.setGradientFill(face);
    const float faceLeft = cx - knob.bodyR + knob.bezel;
    const float faceTop = cy - knob.bodyR + knob.bezel;
    g.fillEllipse(faceLeft, faceTop, knob.faceD, knob.faceD);

    const float rimR = faceR - kRimInset;
    const juce::PathStrokeType rimStroke(1.2f);
    juce::Path light;
    light.addCentredArc(cx, cy, rimR, rimR, 0.0f, -1.25f, 1.25f, true);
    g.setColour(juce::Colour(0x29ffffff));
    g.strokePath(light, rimStroke);
    juce::Path shade;
    shade.addCentredArc(cx, cy, rimR, rimR, 0.0f, 2.0415926f, 4.241593f, true); // pi -+ 1.1
    g.setColour(juce::Colour(0x59000000));
    g.strokePath(shade, rimStroke);
}

/** The pointer and its shadow, drawn pointing up from the centre and turned to toAngle: it runs
    from 3 inside the face's edge for half the face's radius. */
void paintKnobPointer(juce::Graphics& g, const KnobGeometry& knob, float toAngle)
{
    const auto toKnob = juce::AffineTransform::rotation(toAngle).translated(knob.cx, knob.cy);
    const float faceR = knob.faceR;
    juce::Path shadow;
    shadow.addRoundedRectangle(-2.6f, 2.0f - faceR, 5.2f, faceR / 2.0f + 2.0f, 2.6f);
    g.setColour(juce::Colour(0x73000000));
    g.fillPath(shadow, toKnob);
    juce::Path pointer;
    pointer.addRoundedRectangle(-1.5f, 3.0f - faceR, 3.0f, faceR / 2.0f, 1.5f);
    g.setColour(kCream);
    g.fillPath(pointer, toKnob);
}
} // namespace

juce::Colour brighter(juce::Colour colour, float amount) noexcept
{
    return juce::Colour(channelBrighter(colour.getRed(), amount),
                        channelBrighter(colour.getGreen(), amount),
                        channelBrighter(colour.getBlue(), amount), colour.getAlpha());
}

juce::Colour darker(juce::Colour colour, float amount) noexcept
{
    return juce::Colour(channelDarker(colour.getRed(), amount),
                        channelDarker(colour.getGreen(), amount),
                        channelDarker(colour.getBlue(), amount), colour.getAlpha());
}

juce::Colour withMultipliedAlpha(juce::Colour colour, float factor) noexcept
{
    return colour.withMultipliedAlpha(factor);
}

Look::Look()
{
    setColour(juce::Slider::textBoxTextColourId, kCream);
    setColour(juce::Slider::textBoxOutlineColourId, juce::Colour(0x00000000));
    setColour(juce::Label::textColourId, kCream);
    setColour(juce::ComboBox::backgroundColourId, kPanel);
    setColour(juce::ComboBox::textColourId, kCream);
    setColour(juce::ComboBox::outlineColourId, kCyan.withAlpha(alphaByte(0x80)));
    setColour(juce::ComboBox::arrowColourId, kCyan);
    setColour(juce::PopupMenu::backgroundColourId, kPanel);
    setColour(juce::PopupMenu::textColourId, kCream);
    setColour(juce::PopupMenu::highlightedBackgroundColourId,
              kCyan.withAlpha(alphaByte(0x4c)));
    setColour(juce::TextButton::buttonColourId, kPanel);
    setColour(juce::TextButton::buttonOnColourId, kCyan);
    setColour(juce::TextButton::textColourOffId, kCream);
    setColour(juce::TextButton::textColourOnId, kBg);
    setColour(juce::ComboBox::buttonColourId, kPanel);
    // Text fields dress like the combo box.
    setColour(juce::TextEditor::backgroundColourId, kPanel);
    setColour(juce::TextEditor::textColourId, kCream);
    setColour(juce::TextEditor::outlineColourId, kCyan.withAlpha(alphaByte(0x80)));
    setColour(juce::TextEditor::focusedOutlineColourId, kCyan);
    setColour(juce::TextEditor::highlightColourId, kCyan.withAlpha(alphaByte(0x4c)));
    setColour(juce::TextEditor::highlightedTextColourId, kCream);
    setColour(juce::CaretComponent::caretColourId, kCyan);
}

Look::~Look() = default;

void Look::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    const bool enabled = button.isEnabled(); // false when any parent is disabled too
    const auto base = withMultipliedAlpha(backgroundColour, enabled ? 1.0f : 0.5f);
    const bool toggled = button.getToggleState();
    const auto bounds = button.getLocalBounds().toFloat();

    if (button.getProperties().contains(kFlatProperty))
    {
        constexpr float kCorner = 6.0f;
        const auto r = bounds.reduced(0.75f);
        auto fill = base;
        if (down)
            fill = brighter(base, 0.12f);
        else if (highlighted)
            fill = brighter(base, 0.06f);
        g.setColour(fill);
        g.fillRoundedRectangle(r, kCorner);
        g.setColour(toggled ? juce::Colour(0x59ffffff) : kCream.withAlpha(alphaByte(0x52)));
        g.drawRoundedRectangle(r, kCorner, 0.7f);
        return;
    }

    // Raised: 1 pixel off the bottom for the shadow, half a pixel in; pressed sits 0.5 lower.
    const juce::Rectangle<float> r(0.5f, down ? 1.0f : 0.5f, std::max(bounds.getWidth() - 1.0f, 0.0f),
                                   std::max(bounds.getHeight() - 2.0f, 0.0f));
    const float corner = std::min(r.getHeight() * 0.5f, 6.0f);

    auto face = base;
    if (highlighted && !down)
        face = brighter(face, 0.08f);

    if (!down)
    {
        g.setColour(juce::Colour(0x61000000));
        g.fillRoundedRectangle(r.translated(0.0f, 1.0f), corner);
    }

    auto top = brighter(face, toggled ? 0.14f : 0.13f);
    auto bottom = darker(face, toggled ? 0.14f : 0.2f);
    if (down)
        std::swap(top, bottom);
    g.setGradientFill(juce::ColourGradient(top, r.getX(), r.getY(), bottom, r.getX(), r.getBottom(), false));
    g.fillRoundedRectangle(r, corner);

    if (!down)
    {
        // Only the upper part of an inner outline shows: a thin light edge along the top.
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(juce::Rectangle<int>(juce::roundToInt(r.getX()), juce::roundToInt(r.getY()),
                                                juce::roundToInt(r.getWidth()),
                                                juce::roundToInt(std::max(corner, 2.0f))));
        g.setColour(toggled ? juce::Colour(0x38ffffff) : juce::Colour(0x12ffffff));
        g.drawRoundedRectangle(r.reduced(0.6f), corner, 1.0f);
    }

    const auto outline = button.findColour(juce::ComboBox::outlineColourId);
    g.setColour(toggled ? outline.withAlpha(alphaByte(0)) : outline);
    g.drawRoundedRectangle(r, corner, 1.0f);
}

void Look::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    if (!button.getProperties().contains(kPowerProperty))
    {
        juce::LookAndFeel_V4::drawButtonText(g, button, highlighted, down);
        return;
    }

    const float w = static_cast<float>(button.getWidth());
    const float h = static_cast<float>(button.getHeight());
    const bool toggled = button.getToggleState();

    const float d = std::min(h - 10.0f, 13.0f); // glyph diameter
    const float rr = d / 2.0f;
    const float cx = 9.0f + rr;
    const float cy = h / 2.0f + 0.5f;

    // Ring with a gap of +-0.62 rad around 12 o'clock, and the stem through the gap.
    constexpr float kGap = 0.62f;
    constexpr float kRingEnd = 5.6631856f; // 2 pi - 0.62
    constexpr float kStroke = 1.6f;
    g.setColour(toggled ? juce::Colour(0xffffffff) : kCyan);
    juce::Path ring;
    ring.addCentredArc(cx, cy, rr, rr, 0.0f, kGap, kRingEnd, true);
    g.strokePath(ring, juce::PathStrokeType(kStroke, juce::PathStrokeType::curved,
                                            juce::PathStrokeType::rounded));
    g.drawLine(cx, cy - rr - 1.5f, cx, cy - 0.5f, kStroke);

    g.setColour(button.findColour(toggled ? juce::TextButton::textColourOnId
                                          : juce::TextButton::textColourOffId));
    g.setFont(getTextButtonFont(button, button.getHeight()));
    const float left = d + 12.0f;
    g.drawText(button.getButtonText(),
               juce::Rectangle<float>(left, 0.0f, std::max(std::max(w - left, 0.0f) - 5.0f, 0.0f), h),
               juce::Justification::centred, true);
}

void Look::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                        juce::ComboBox& box)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const auto r = juce::Rectangle<float>(0.0f, 0.0f, w, h).reduced(0.75f);
    constexpr float kCorner = 5.0f;
    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle(r, kCorner);
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle(r, kCorner, 0.7f);

    // A downward chevron 8 wide and 4 high whose tip is 15 pixels from the right edge.
    juce::Path arrow;
    arrow.startNewSubPath(w - 19.0f, h / 2.0f - 2.0f);
    arrow.lineTo(w - 15.0f, h / 2.0f + 2.0f);
    arrow.lineTo(w - 11.0f, h / 2.0f - 2.0f);
    g.setColour(box.findColour(juce::ComboBox::arrowColourId)
                    .withAlpha(alphaByte(box.isEnabled() ? 0xe6 : 0x33)));
    g.strokePath(arrow, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));
}

void Look::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float position,
                            float startAngle, float endAngle, juce::Slider& slider)
{
    const KnobGeometry knob({static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                             static_cast<float>(height)});
    const float toAngle = startAngle + position * (endAngle - startAngle);
    const auto valueColour = slider.isColourSpecified(juce::Slider::rotarySliderFillColourId)
                                 ? slider.findColour(juce::Slider::rotarySliderFillColourId)
                                 : kCyan;
    paintKnobShadow(g, knob);
    paintKnobTrack(g, knob, startAngle, endAngle, toAngle, valueColour);
    paintKnobBody(g, knob);
    paintKnobPointer(g, knob, toAngle);
}
} // namespace qm
