// The framework's shared colours and the font helper that stands in for JUCE 8's FontOptions.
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

/** A font of the given height and style: JUCE 7's equivalent of juce::FontOptions(height, style). */
inline juce::Font font(float height, bool bold = false)
{
    return juce::Font(height, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace qm
