// The neon backdrop: soft glows and two bundles of wavy cyan-to-violet lines behind the
// panel. It is costly, so it is rendered once at twice the panel's size into backdropCache and then
// only drawn as an image; a change of size renders it again.
#include "Editor.h"

#include <cmath>

namespace qm
{
namespace
{
const juce::Colour kViolet{0xffb45cff};
const juce::Colour kPurple{0xff7a3cff};
const juce::Colour kVividTop{0xff09111a};
const juce::Colour kVividBottom{0xff15122a};
constexpr float kPi = juce::MathConstants<float>::pi;
constexpr int kRibbonSteps = 120;
constexpr int kLineSteps = 160;

/** A strength 0..1 as an alpha byte: 255 s to the nearest integer, clamped. */
juce::uint8 strengthAlpha(float s)
{
    if (s <= 0.0f)
        return 0;
    if (s >= 1.0f)
        return 255;
    return static_cast<juce::uint8>(juce::roundToInt(255.0f * s));
}

juce::Colour withStrength(juce::Colour c, float s)
{
    return c.withAlpha(strengthAlpha(s));
}

void glow(juce::Graphics& g, juce::Rectangle<float> area, float cx, float cy, float r, juce::Colour c, float s)
{
    juce::ColourGradient gradient(withStrength(c, s), cx, cy, c.withAlpha(alphaByte(0)), cx + r,
                                  cy, true);
    gradient.addColour(0.5, withStrength(c, 0.3f * s));
    g.setGradientFill(gradient);
    g.fillRect(area);
}

struct Bundle
{
    juce::Point<float> p1, p2;
    float amplitude, cycles, phase;
    int count;
    float spread, strength;
};

/** Point t (0..1) of line j of a bundle: all lines start at p1 and end at p2 and bulge apart in
    between, each with its own wave. */
juce::Point<float> bundlePoint(const Bundle& b, int j, float t)
{
    const auto delta = b.p2 - b.p1;
    const float len = std::max(std::hypot(delta.x, delta.y), 1.0f);
    const juce::Point<float> normal(-delta.y / len, delta.x / len);
    const float f = b.count > 1 ? static_cast<float>(j) / static_cast<float>(b.count - 1) : 0.0f;
    const float env = std::pow(std::max(std::sin(kPi * t), 0.0f), 1.3f);
    const float offset = (f - 0.5f) * b.spread * env * (1.0f + 0.35f * std::sin(5.0f * t + 2.0f * f))
                         + b.amplitude * env * std::sin(2.0f * kPi * b.cycles * t + b.phase + 0.9f * f);
    return b.p1 + delta * t + normal * offset;
}

void lineBundle(juce::Graphics& g, const Bundle& b)
{
    const float e = b.strength;

    // Ribbons between the lines of each pair (0, 1), (2, 3), ...
    for (int q = 0; 2 * q + 1 < b.count; ++q)
    {
        juce::Path ribbon;
        ribbon.startNewSubPath(bundlePoint(b, 2 * q, 0.0f));
        for (int m = 1; m <= kRibbonSteps; ++m)
            ribbon.lineTo(bundlePoint(b, 2 * q, static_cast<float>(m) / kRibbonSteps));
        for (int m = kRibbonSteps; m >= 0; --m)
            ribbon.lineTo(bundlePoint(b, 2 * q + 1, static_cast<float>(m) / kRibbonSteps));
        ribbon.closeSubPath();
        g.setGradientFill(juce::ColourGradient(withStrength(kCyan, 0.1f * e), b.p1,
                                               withStrength(kViolet, 0.16f * e), b.p2, false));
        g.fillPath(ribbon);
    }

    const auto middle = kViolet.interpolatedWith(kCyan, 0.35f);
    for (int j = 0; j < b.count; ++j)
    {
        juce::Path line;
        line.startNewSubPath(bundlePoint(b, j, 0.0f));
        for (int m = 1; m <= kLineSteps; ++m)
            line.lineTo(bundlePoint(b, j, static_cast<float>(m) / kLineSteps));

        const bool accent = j == 0 || j == 3;
        juce::ColourGradient gradient(withStrength(kCyan, (accent ? 0.9f : 0.45f) * e), b.p1,
                                      withStrength(kViolet, (accent ? 1.0f : 0.6f) * e), b.p2, false);
        gradient.addColour(0.45, withStrength(middle, (accent ? 1.0f : 0.5f) * e));

        if (accent)
        {
            // A faint wide halo under the accent lines.
            auto halo = gradient;
            for (int i = 0; i < halo.getNumColours(); ++i)
                halo.setColour(i, withMultipliedAlpha(halo.getColour(i), 0.16f));
            g.setGradientFill(halo);
            g.strokePath(line, juce::PathStrokeType(5.0f));
        }
        g.setGradientFill(gradient);
        g.strokePath(line, juce::PathStrokeType(accent ? 1.3f : 0.7f));
    }
}

// The glow positions, radii and strengths and the bundle geometry below are the backdrop's design
// values, measured from the area's edges so the picture keeps its corners at any panel size.
void renderNeon(juce::Graphics& g, juce::Rectangle<float> area, bool vivid)
{
    const float x = area.getX();
    const float y = area.getY();
    const float w = area.getWidth();
    const float h = area.getHeight();
    const float r = area.getRight();
    const float b = area.getBottom();
    const float i = vivid ? 1.0f : 0.55f;

    if (vivid)
    {
        g.setGradientFill(juce::ColourGradient(kVividTop, x, y, kVividBottom, r, b, false));
        g.fillRect(area);
    }

    glow(g, area, x - 40.0f, b - 125.0f, 200.0f, kCyan, 0.18f * i);
    glow(g, area, x + 30.0f, b - 35.0f, 230.0f, kViolet, 0.32f * i);
    glow(g, area, r - 90.0f, y - 40.0f, 250.0f, kViolet, 0.24f * i);
    glow(g, area, r - 300.0f, y - 60.0f, 200.0f, kCyan, 0.08f * i);
    if (vivid)
    {
        glow(g, area, x + 260.0f, b + 120.0f, 520.0f, kPurple, 0.22f);
        glow(g, area, r + 60.0f, y + h / 2.0f, 420.0f, kViolet, 0.12f);
        glow(g, area, x - 120.0f, y + h / 2.0f - 80.0f, 420.0f, kCyan, 0.10f);
    }
    else
    {
        // The bottom 44 pixels fade into the background.
        g.setGradientFill(juce::ColourGradient(kBg.withAlpha(alphaByte(0)), x, b - 44.0f, kBg, x,
                                               b - 2.0f, false));
        g.fillRect(juce::Rectangle<float>(x, b - 44.0f, w, 44.0f));
    }

    if (vivid)
        lineBundle(g, {{x - 50.0f, b - 125.0f}, {x + 290.0f, b + 40.0f}, 16.0f, 0.62f, 2.5f, 7, 56.0f, 0.85f});
    else
        lineBundle(g, {{x - 50.0f, b - 90.0f}, {x + 186.0f, b - 14.0f}, 10.0f, 0.62f, 2.5f, 6, 34.0f,
                       0.85f * 0.55f});

    lineBundle(g, {{vivid ? r - 520.0f : r - 330.0f, y + 34.0f},
                   {r + 40.0f, y + 2.0f},
                   vivid ? 16.0f : 11.0f,
                   1.0f,
                   0.3f,
                   6,
                   vivid ? 26.0f : 16.0f,
                   0.8f * i});

    if (!vivid)
    {
        // A dark vignette behind the logo keeps it legible.
        juce::ColourGradient vignette(juce::Colour(0xeb10131c), x + 95.0f, y + h / 2.0f,
                                      kBg.withAlpha(alphaByte(0)), x + 95.0f + 135.0f, y + h / 2.0f,
                                      true);
        vignette.addColour(0.62, juce::Colour(0xcc10131c));
        g.setGradientFill(vignette);
        g.fillRect(area);
    }
}
} // namespace

void Editor::setNeonBackdrop(bool vivid)
{
    backdropCache = juce::Image();
    backdrop = [this, vivid](juce::Graphics& g, juce::Rectangle<int> area) { paintNeon(g, area, vivid); };
    repaint();
}

void Editor::paintNeon(juce::Graphics& g, juce::Rectangle<int> area, bool vivid)
{
    const int w = area.getWidth();
    const int h = area.getHeight();
    if (w <= 0 || h <= 0)
        return;

    if (!(backdropCache.isValid() && backdropCache.getWidth() == 2 * w && backdropCache.getHeight() == 2 * h))
    {
        backdropCache = juce::Image(juce::Image::ARGB, 2 * w, 2 * h, true);
        juce::Graphics cacheGraphics(backdropCache);
        cacheGraphics.addTransform(juce::AffineTransform::translation(static_cast<float>(-area.getX()),
                                                                      static_cast<float>(-area.getY()))
                                       .scaled(2.0f));
        renderNeon(cacheGraphics, area.toFloat(), vivid);
    }

    juce::Graphics::ScopedSaveState saved(g);
    g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
    g.drawImageTransformed(backdropCache,
                           juce::AffineTransform::scale(static_cast<float>(w) / static_cast<float>(backdropCache.getWidth()),
                                                        static_cast<float>(h) / static_cast<float>(backdropCache.getHeight()))
                               .translated(static_cast<float>(area.getX()), static_cast<float>(area.getY())));
}
} // namespace qm
