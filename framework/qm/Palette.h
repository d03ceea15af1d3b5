// The framework's shared colours and its painters' small helpers: an alpha byte, the font helper that
// stands in for JUCE 8's FontOptions, and text drawn in a float box.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qm
{
inline const juce::Colour kBg{0xff10131c};
inline const juce::Colour kPanel{0xff181d2a};
inline const juce::Colour kCyan{0xff19f0d8};
inline const juce::Colour kCream{0xfff7ecd2};
inline const juce::Colour kBlue{0xff3d8bff};
/** The alert colour of buttons, meters and graph handles. */
inline const juce::Colour kOrange{0xffff9f43};

/** An alpha written as a byte (0x00 to 0xff), typed so that Colour::withAlpha takes it as the byte
    and not as a float proportion. */
inline juce::uint8 alphaByte(int value)
{
    return static_cast<juce::uint8>(value);
}

/** A font of the given height and style: JUCE 7's equivalent of juce::FontOptions(height, style). */
inline juce::Font font(float height, bool bold = false)
{
    return juce::Font(height, bold ? juce::Font::bold : juce::Font::plain);
}

/** Draws text in the box (x, y, w, h); by default text too long for it ends in an ellipsis. */
inline void drawTextIn(juce::Graphics& g, const juce::String& text, float x, float y, float w, float h,
                       juce::Justification justification, bool ellipsis = true)
{
    g.drawText(text, juce::Rectangle<float>(x, y, w, h), justification, ellipsis);
}
} // namespace qm
