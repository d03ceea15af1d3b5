// qm::Editor's own drawing, under its child components: background, backdrop, logo, header,
// section headings and bracket group frames; and the layer that paints the client's grid overlay.
#include "Editor.h"

#include <algorithm>
#include <cmath>

namespace qm
{
namespace
{
const juce::Colour kFrameFill{0x0819f0d8};
const juce::Colour kFrameLine{0x2e19f0d8};
constexpr int kLogoMargin = 12;      // the logo's box inside the left column
constexpr int kHeadingX = 196;       // headings and their rules: 6 into the grid, 12 narrower
constexpr int kHeadingRuleY = 71;    // the rule under a heading, from the grid's top row
constexpr int kFrameInset = 3;       // a group frame starts 3 into its first cell, 1 above it
constexpr int kFrameReach = 98;      // ... and reaches 98 into its last cell
} // namespace

void Editor::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int left = std::min(w, kLeftColumn);

    g.fillAll(kBg);
    if (backdrop)
        backdrop(g, {0, 0, w, h});

    if (logo.isValid() && logo.getWidth() > 0 && logo.getHeight() > 0)
    {
        // Scaled uniformly to fit the left column's box and centred in it.
        const juce::Rectangle<float> box(static_cast<float>(kLogoMargin), static_cast<float>(kLogoMargin),
                                         static_cast<float>(std::max(left - 2 * kLogoMargin, 0)),
                                         static_cast<float>(std::max(h - 2 * kLogoMargin, 0)));
        const float iw = static_cast<float>(logo.getWidth());
        const float ih = static_cast<float>(logo.getHeight());
        const float scale = std::min(box.getWidth() / iw, box.getHeight() / ih);
        const float x = box.getX() + (box.getWidth() - iw * scale) / 2.0f;
        const float y = box.getY() + (box.getHeight() - ih * scale) / 2.0f;
        juce::Graphics::ScopedSaveState saved(g);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImageTransformed(logo, juce::AffineTransform::scale(scale).translated(x, y));
    }

    paintHeader(g, w, h, left);

    if (!overlayActive)
    {
        const int headingWidth = columns * kCellWidth - 2 * (kHeadingX - kLeftColumn);
        for (const auto& section : sections)
        {
            g.setColour(kCyan);
            g.setFont(font(15.0f, true));
            drawTextIn(g, section.title.toUpperCase(), static_cast<float>(kHeadingX),
                       static_cast<float>(section.y + kHeader), static_cast<float>(headingWidth), 24.0f,
                       juce::Justification::centredLeft, false);
            g.setColour(kCyan.withAlpha(alphaByte(0x59)));
            g.fillRect(juce::Rectangle<int>(kHeadingX, section.y + kHeadingRuleY, headingWidth, 1));
        }
        paintGroupFrames(g);
    }
}

Editor::OverlayLayer::OverlayLayer(Editor& owner) : editor(owner)
{
    setInterceptsMouseClicks(false, false);
}

void Editor::OverlayLayer::paint(juce::Graphics& g)
{
    if (!editor.overlayActive || !editor.overlayPainter)
        return;
    // The hook starts with the panel's text colour and size, in the editor's coordinates.
    g.setColour(kCream);
    g.setFont(font(12.0f));
    editor.overlayPainter(g, editor.gridArea);
}

void Editor::paintHeader(juce::Graphics& g, int w, int h, int left)
{
    const auto titleFont = font(22.0f, true);
    g.setColour(kCyan);
    g.setFont(titleFont);
    drawTextIn(g, title, static_cast<float>(left + 8), 0.0f, static_cast<float>(std::max(w - left - 8, 0)),
               static_cast<float>(std::min(h, 44)), juce::Justification::centredLeft);
    const int titleWidth = juce::roundToInt(titleFont.getStringWidthFloat(title));

    shownLatency = processor.getLatencySamples();
    const auto text = latencyText(shownLatency, processor.getSampleRate());
    g.setColour(kCream.withAlpha(alphaByte(0x73)));
    g.setFont(font(10.5f, true));
    drawTextIn(g, text, static_cast<float>(left + titleWidth + 22), 15.0f, 150.0f, 14.0f,
               juce::Justification::centredLeft);
}

juce::String Editor::latencyText(int samples, double sampleRate)
{
    if (samples <= 0)
        return "ZERO LATENCY";
    const double ms = sampleRate > 0.0 ? samples * 1000.0 / sampleRate : 0.0;
    return "LATENCY " + (ms < 10.0 ? juce::String(ms, 1) : juce::String(juce::roundToInt(ms))) + " ms";
}

juce::Path Editor::groupFrame(size_t groupIndex) const
{
    juce::Path path;
    if (groupIndex >= groups.size())
        return path;
    const auto [first, last] = groups[groupIndex];
    const auto* a = controls[first];
    const auto* b = controls[last];
    if (a == nullptr || b == nullptr)
        return path;

    const float x = static_cast<float>(kLeftColumn + a->x + kFrameInset);
    const float y = static_cast<float>(kHeader + a->y - 1);
    const float w = static_cast<float>(b->x - a->x + kFrameReach);
    const float h = static_cast<float>(a->height + 10); // 1 above the cell, 9 below

    bool knobAndButtons = last > first && a->slider != nullptr;
    for (int i = first + 1; knobAndButtons && i <= last; ++i)
    {
        const auto* c = controls[i];
        knobAndButtons = c != nullptr && c->button != nullptr && c->slider == nullptr;
    }
    if (!knobAndButtons)
    {
        path.addRoundedRectangle(x, y, w, h, 8.0f);
        return path;
    }

    // Full height around the knob, narrowing through two S-curves to a 72-pixel band around the
    // buttons. m is the centre line of the buttons' label slot (header 48 + label 18, then half the
    // rest); the band runs from 46 above it to 26 below, so it holds the label and the button. The
    // curves run from 8 inside the knob cell's right edge (xb) to 32 into the next cell (xc).
    const float r = x + w;
    const float bottom = y + h;
    const float m = static_cast<float>(a->y + kHeader + 18 + (a->height - 18) / 2);
    const float t = m - 46.0f;
    const float u = m + 26.0f;
    const float xb = static_cast<float>(kLeftColumn + a->x + kCellWidth - 8);
    const float xc = xb + 40.0f;
    const float xm = xb + 20.0f;
    path.startNewSubPath(x + 8.0f, y);
    path.lineTo(xb, y);
    path.cubicTo(xm, y, xm, t, xc, t);
    path.lineTo(r - 8.0f, t);
    path.quadraticTo(r, t, r, t + 8.0f);
    path.lineTo(r, u - 8.0f);
    path.quadraticTo(r, u, r - 8.0f, u);
    path.lineTo(xc, u);
    path.cubicTo(xm, u, xm, bottom, xb, bottom);
    path.lineTo(x + 8.0f, bottom);
    path.quadraticTo(x, bottom, x, bottom - 8.0f);
    path.lineTo(x, y + 8.0f);
    path.quadraticTo(x, y, x + 8.0f, y);
    path.closeSubPath();
    return path;
}

void Editor::paintGroupFrames(juce::Graphics& g)
{
    for (size_t i = 0; i < groups.size(); ++i)
    {
        const auto path = groupFrame(i);
        g.setColour(kFrameFill);
        g.fillPath(path);
        g.setColour(kFrameLine);
        g.strokePath(path, juce::PathStrokeType(1.0f));
    }
}
} // namespace qm
