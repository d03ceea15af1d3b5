// qm::KnobOverlay: refreshing and drawing the client's arcs over one knob.
#include "KnobOverlay.h"

#include "Look.h"
#include "Palette.h"

#include <algorithm>
#include <utility>

namespace qm
{
namespace
{
// Shows live values as arcs around a slider's knob. addArc() keeps the arcs sorted by kind,
// refresh() polls their sources and stores a level as a fraction of the knob's travel, and paint()
// draws those stored levels against the slider's current position. Since paint() calls no source,
// smoothing and peak fall advance once per refresh(), however often the component is redrawn. The
// overlay has to be placed over the slider for the arcs to stay inside its bounds.
constexpr float kVisible = 0.004f; // levels at or below this draw nothing

/** The knob's arcs in the overlay's coordinates, as the look draws the knob. */
struct KnobGeometry
{
    float cx, cy, trackR, outerR, start, end, span, k;
};

KnobGeometry geometryOf(juce::Slider& slider, juce::Point<int> origin)
{
    // sliderBounds is relative to the slider; adding the slider's position gives parent
    // coordinates, and subtracting the overlay's origin gives the overlay's own.
    auto area = slider.getLookAndFeel().getSliderLayout(slider).sliderBounds + slider.getPosition() - origin;
    // This inset of 6 and the 3 taken off trackR below must match kKnobInset and kTrackInset in
    // Look.cpp, or the level arc leaves the knob's track. A 72-pixel square area gives d = 60,
    // trackR = 27 and outerR = 33.5.
    const auto r = area.toFloat().reduced(6.0f);
    const float d = std::min(r.getWidth(), r.getHeight());
    const auto rotary = slider.getRotaryParameters();
    KnobGeometry k{};
    k.cx = r.getCentreX();
    k.cy = r.getCentreY();
    k.trackR = d / 2.0f - 3.0f;
    k.outerR = d / 2.0f + 3.5f;
    k.start = rotary.startAngleRadians;
    k.end = rotary.endAngleRadians;
    k.span = k.end - k.start;
    k.k = static_cast<float>(slider.valueToProportionOfLength(slider.getValue()));
    return k;
}

void strokeArc(juce::Graphics& g, const KnobGeometry& k, float radius, float from, float to, float thickness,
               juce::Colour colour)
{
    juce::Path arc;
    arc.addCentredArc(k.cx, k.cy, radius, radius, 0.0f, from, to, true);
    g.setColour(colour);
    g.strokePath(arc, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

float clampFraction(float f)
{
    return f < 0.0f ? 0.0f : std::min(f, 1.0f);
}
} // namespace

KnobOverlay::KnobOverlay(juce::Slider& sliderToCover) : slider(sliderToCover)
{
    setInterceptsMouseClicks(false, false);
}

void KnobOverlay::addArc(Kind kind, std::function<float()> source, float scale)
{
    // Levels and knob meters fall like the other level displays; a threshold holds its peak and
    // falls linearly instead (see refresh).
    const auto weights = kind == Kind::level ? RiseFall(0.85f, 0.15f) : RiseFall(0.8f, 0.2f);
    // Inserting before the first arc of a later kind keeps the enum's order, which is the paint
    // order; arcs of the same kind stay in the order they were added.
    const auto later = std::find_if(arcs.begin(), arcs.end(), [kind](const Arc& arc) { return arc.kind > kind; });
    arcs.insert(later, Arc{kind, std::move(source), scale, 0.0f, weights});
}

void KnobOverlay::place()
{
    if (getBounds() != slider.getBounds())
        setBounds(slider.getBounds());
}

void KnobOverlay::refresh()
{
    for (auto& arc : arcs)
    {
        if (!arc.source)
            continue;
        switch (arc.kind)
        {
        case Kind::level:
            arc.level = arc.smoothed.next(clampFraction(arc.source()));
            break;
        case Kind::threshold:
        {
            // The source is in the knob's units, so it is limited to the slider's range before its
            // skewed position is looked up.
            const double v =
                juce::jlimit(slider.getMinimum(), slider.getMaximum(), static_cast<double>(arc.source()));
            const float p = static_cast<float>(slider.valueToProportionOfLength(v));
            // A rise is taken at once; a fall loses 0.02 per refresh and stops at p. From 0.50
            // with p at 0.47 the level goes 0.48, then 0.47.
            arc.level = arc.level < p ? p : std::max(arc.level - 0.02f, p);
            break;
        }
        case Kind::meter:
            if (arc.scale != 0.0f)
                arc.level = arc.smoothed.next(clampFraction(arc.source() / arc.scale));
            break;
        }
    }
    repaint();
}

void KnobOverlay::paint(juce::Graphics& g)
{
    const auto k = geometryOf(slider, getPosition());
    for (const auto& arc : arcs)
    {
        if (!arc.source)
            continue;
        switch (arc.kind)
        {
        case Kind::level:
        {
            if (arc.level <= kVisible)
                break;
            // The level reaches back from the end of the travel to lo. With level 0.3 and the knob
            // at 0.8, orange covers 0.7 to 0.8 and cream 0.8 to 1.
            const float lo = 1.0f - arc.level;
            const float a = std::max(k.k, lo);
            if (a < 0.999f)
                strokeArc(g, k, k.trackR, k.start + a * k.span, k.end, 5.0f,
                          kCream.withAlpha(alphaByte(0x8c)));
            if (k.k > lo + kVisible)
                strokeArc(g, k, k.trackR, k.start + lo * k.span, k.start + k.k * k.span, 5.0f, kOrange);
            break;
        }
        case Kind::threshold:
            if (arc.level < kVisible)
                break;
            // Cream stops at the lower of setting and level; orange takes the part above the
            // setting. Setting 0.4 and level 0.6 give cream up to 0.4, then orange to 0.6.
            strokeArc(g, k, k.outerR, k.start, k.start + std::min(k.k, arc.level) * k.span, 3.0f,
                      kCream.withAlpha(alphaByte(0x99)));
            if (arc.level > k.k + kVisible)
                strokeArc(g, k, k.outerR, k.start + k.k * k.span, k.start + arc.level * k.span, 3.0f, kOrange);
            break;
        case Kind::meter:
            if (arc.scale == 0.0f)
                break;
            // The empty ring is drawn even when the level is too low to show.
            strokeArc(g, k, k.outerR, k.start, k.end, 2.5f, brighter(kPanel, 0.12f));
            if (arc.level > kVisible)
                strokeArc(g, k, k.outerR, k.end - arc.level * k.span, k.end, 2.5f, kOrange);
            break;
        }
    }
}
} // namespace qm
