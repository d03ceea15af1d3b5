// qm::Editor painting: background, backdrop, logo, header, section headings, bracket
// group frames, the main and client meters, the client overlay, and the knob overlays drawn over
// the children.
#include "Editor.h"

#include <algorithm>
#include <cmath>

namespace qm
{
namespace
{
const juce::Colour kTickShade{0x73000000};
const juce::Colour kFrameFill{0x0819f0d8};
const juce::Colour kFrameLine{0x2e19f0d8};
constexpr float kBarCorner = 4.0f;
constexpr int kLogoMargin = 12;      // the logo's box inside the left column
constexpr int kHeadingX = 196;       // headings and their rules: 6 into the grid, 12 narrower
constexpr int kHeadingRuleY = 71;    // the rule under a heading, from the grid's top row
constexpr int kFrameInset = 3;       // a group frame starts 3 into its first cell, 1 above it
constexpr int kFrameReach = 98;      // ... and reaches 98 into its last cell

// The cast selects Colour::withAlpha's juce::uint8 overload, which takes 0 to 255; the float
// overload takes 0 to 1. For example, 0x73 is 115 of 255, about 45 % opaque.
juce::uint8 alphaByte(int value)
{
    return static_cast<juce::uint8>(value);
}

void drawTextIn(juce::Graphics& g, const juce::String& text, float x, float y, float w, float h,
                juce::Justification justification, bool ellipsis = true)
{
    g.drawText(text, juce::Rectangle<float>(x, y, w, h), justification, ellipsis);
}

/** The labelled tick scale of a meter bar. */
void paintTicks(juce::Graphics& g, juce::Rectangle<float> bar, float step, float span, float origin,
                bool fromTop)
{
    const auto saved = g.getCurrentFont();
    g.setFont(font(9.5f));
    // Stops just short of the end so that no tick lands on the bar's edge, even with rounding in
    // the running sum: step 6 over span 24 gives 6, 12 and 18. The step must be above zero or the
    // loop does not end; both callers test for that.
    const float limit = span - 0.01f;
    for (float t = step; t < limit; t += step)
    {
        const float ft = juce::jlimit(0.0f, 1.0f, t / span);
        const float y = fromTop ? bar.getY() + ft * bar.getHeight() : bar.getBottom() - ft * bar.getHeight();
        g.setColour(kTickShade);
        g.fillRect(juce::Rectangle<float>(bar.getX(), y - 0.5f, bar.getWidth(), 1.0f));
        g.setColour(kCream.withAlpha(alphaByte(0x8c)));
        g.fillRect(juce::Rectangle<float>(bar.getX() - 4.0f, y - 0.5f, 3.0f, 1.0f));
        drawTextIn(g, juce::String(juce::roundToInt(origin + t)), bar.getX() - 25.0f, y - 6.0f, 19.0f,
                   12.0f, juce::Justification::centredRight);
    }
    g.setFont(saved);
}

/** A bar deflecting up (cyan) or down (orange) from the centre, with the cream centre line. */
void paintBipolar(juce::Graphics& g, juce::Rectangle<float> bar, float v)
{
    // v must already lie in -1 to 1, as both callers ensure, or the fill leaves the bar. A
    // 100-pixel bar at v = -0.5 gets 25 orange pixels below the centre.
    const float half = bar.getHeight() / 2.0f;
    const float cy = bar.getY() + half;
    const float length = std::abs(v) * half;
    if (v >= 0.0f)
    {
        g.setColour(kCyan);
        g.fillRect(juce::Rectangle<float>(bar.getX(), cy - length, bar.getWidth(), length));
    }
    else
    {
        g.setColour(kOrange);
        g.fillRect(juce::Rectangle<float>(bar.getX(), cy, bar.getWidth(), length));
    }
    g.setColour(kCream);
    g.fillRect(juce::Rectangle<float>(bar.getX() - 5.0f, cy - 1.0f, bar.getWidth() + 10.0f, 2.0f));
}

float clampFraction(float f)
{
    return f < 0.0f ? 0.0f : std::min(f, 1.0f);
}
} // namespace

// Paints back to front. An active overlay suppresses the headings and group frames but not the
// meters, and its painter runs last, above everything drawn here. Child components are painted
// after this method, which is why the knob arcs wait for paintOverChildren.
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

    if (!meterHidden)
        paintMainMeter(g);

    // paintMeter sets no font for its caption and readout, so it must be set here. For the same
    // reason paintTicks and the range label put the font back after using their own.
    g.setColour(kCream);
    g.setFont(font(12.0f));
    for (const auto& meter : meters)
        paintMeter(g, meter);

    if (overlayActive && overlayPainter)
        overlayPainter(g, gridArea);
}

void Editor::paintHeader(juce::Graphics& g, int w, int h, int left)
{
    const auto titleFont = font(22.0f, true);
    g.setColour(kCyan);
    g.setFont(titleFont);
    drawTextIn(g, title, static_cast<float>(left + 8), 0.0f, static_cast<float>(std::max(w - left - 8, 0)),
               static_cast<float>(std::min(h, 44)), juce::Justification::centredLeft);
    const int titleWidth = juce::roundToInt(titleFont.getStringWidthFloat(title));

    // Remembered for timerCallback, which repaints the header while the processor's latency
    // differs from this value. Without the assignment, one latency change would cause a header
    // repaint on every tick.
    shownLatency = processor.getLatencySamples();
    const auto text = latencyText(shownLatency, processor.getSampleRate());
    g.setColour(kCream.withAlpha(alphaByte(0x73)));
    g.setFont(font(10.5f, true));
    drawTextIn(g, text, static_cast<float>(left + titleWidth + 22), 15.0f, 150.0f, 14.0f,
               juce::Justification::centredLeft);
}

// One decimal below 10 ms, whole milliseconds from there: at 48000 Hz, 64 samples read 1.3 ms and
// 512 read 11 ms. Without a valid sample rate the time is taken as 0, which avoids a division by
// zero.
juce::String Editor::latencyText(int samples, double sampleRate)
{
    if (samples <= 0)
        return "ZERO LATENCY";
    const double ms = sampleRate > 0.0 ? samples * 1000.0 / sampleRate : 0.0;
    return "LATENCY " + (ms < 10.0 ? juce::String(ms, 1) : juce::String(juce::roundToInt(ms))) + " ms";
}

// Builds the outline in the editor's coordinates. An unknown index or a null first or last control
// gives an empty path, which paints as nothing. The two indexes stored in a group must be valid
// for controls, since they index it directly.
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

    // The narrowed shape needs a knob first and then nothing but buttons. A group of one, a first
    // control without a slider, or a later one that is null, lacks a button or has a slider gets
    // the plain rectangle.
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
    // Example with a header of 48, a->y 0 and height 118: m is 48 + 18 + 50 = 116, so the band
    // runs from 70 to 142 inside a frame from 47 to 175.
    const float m = static_cast<float>(a->y + kHeader + 18 + (a->height - 18) / 2);
    const float t = m - 46.0f;
    const float u = m + 26.0f;
    const float xb = static_cast<float>(kLeftColumn + a->x + kCellWidth - 8);
    const float xc = xb + 40.0f;
    const float xm = xb + 20.0f;
    path.startNewSubPath(x + 8.0f, y);
    path.lineTo(xb, y);
    // Both control points share xm and take the height of the end they belong to, so the curve
    // leaves and arrives horizontally and joins the straight edges without a kink.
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

void Editor::paintMainMeter(juce::Graphics& g)
{
    const auto bar = meterBounds.toFloat();
    g.setColour(kPanel);
    g.fillRoundedRectangle(bar, kBarCorner);

    if (meterRange)
    {
        // The floor of 1 prevents a division by zero or a flipped sign. A level of -3 with range
        // 12 gives -0.25, a quarter of the lower half in orange.
        const float range = std::max(meterRange(), 1.0f);
        paintBipolar(g, bar, juce::jlimit(-1.0f, 1.0f, meterLevel / range));
    }
    else
    {
        const float f = meterScale > 0.0f ? clampFraction(meterLevel / meterScale) : 0.0f;
        const float filled = f * bar.getHeight();
        g.setColour(kCyan);
        g.fillRoundedRectangle(bar.getX(), bar.getY(), bar.getWidth(), filled, kBarCorner);

        // meterMarker is the step between ticks here, not a position, and paintTicks needs it
        // above zero to terminate.
        if (meterMarker > 0.0f)
            paintTicks(g, bar, meterMarker, meterScale, 0.0f, true);

        if (meterSecondary)
        {
            const float s = meterSecondary();
            if (s > 0.05f && meterScale > 0.0f)
            {
                const float fs = clampFraction(s / meterScale);
                const float y = bar.getY() + fs * bar.getHeight();
                g.setColour(kOrange);
                g.fillRect(juce::Rectangle<float>(bar.getX() - 3.0f, y - 1.0f, bar.getWidth() + 6.0f, 2.0f));
            }
        }
    }

    g.setColour(kCream);
    g.setFont(font(12.0f));
    juce::String readout = juce::String(0.0f - meterLevel, 1) + " dB"; // 0 - x never reads "-0.0"
    juce::String caption = subtitle;
    if (meterText)
    {
        const auto s = meterText();
        readout = s.upToFirstOccurrenceOf("\n", false, false);
        if (s.containsChar('\n'))
            caption = s.fromFirstOccurrenceOf("\n", false, false);
    }
    const auto mb = meterBounds;
    const float textW = static_cast<float>(std::max(mb.getWidth() + 48, 0));
    drawTextIn(g, caption, static_cast<float>(mb.getX() - 24), static_cast<float>(mb.getBottom() + 2), textW,
               16.0f, juce::Justification::centred);
    drawTextIn(g, readout, static_cast<float>(mb.getX() - 24), static_cast<float>(mb.getY() - 18), textW,
               16.0f, juce::Justification::centred);
}

void Editor::paintMeter(juce::Graphics& g, const Meter& meter)
{
    if (!meter.value)
        return; // owner error: drawn as nothing
    const auto bar = meter.bounds.toFloat();
    const float bx = bar.getX();
    const float by = bar.getY();
    const float bw = bar.getWidth();
    const float bh = bar.getHeight();
    const float bottom = by + bh;
    const float span = meter.high - meter.low;
    const float val = meter.value();

    g.setColour(kPanel);
    g.fillRoundedRectangle(bar, kBarCorner);

    if (meter.bipolar)
    {
        // Only high sets the deflection, so 6 with high 12 reaches half of the upper side; low
        // does not enter here. A high of zero shows no deflection.
        paintBipolar(g, bar, meter.high != 0.0f ? juce::jlimit(-1.0f, 1.0f, val / meter.high) : 0.0f);
    }
    else if (span != 0.0f)
    {
        if (meter.range)
        {
            const auto band = meter.range();
            const float f1 = clampFraction((band.getStart() - meter.low) / span);
            const float f2 = clampFraction((band.getEnd() - meter.low) / span);
            // Pixel y grows downwards, so y2, from the band's end, is the upper edge. With low
            // -60, high 0, a band of -30 to -12 and a 120-pixel bar, f1 = 0.5 and f2 = 0.8 put the
            // edges 60 and 96 above the bottom.
            const float y1 = bottom - f1 * bh;
            const float y2 = bottom - f2 * bh;
            g.setColour(kCream.withAlpha(alphaByte(0x1a)));
            g.fillRect(juce::Rectangle<float>(bx, y2, bw, y1 - y2));
            g.setColour(kCream.withAlpha(alphaByte(0x73)));
            g.fillRect(juce::Rectangle<float>(bx - 4.0f, y2, 3.0f, y1 - y2));
            g.fillRect(juce::Rectangle<float>(bx + bw + 1.0f, y2, 3.0f, y1 - y2));
            if (meter.rangeLabel.isNotEmpty())
            {
                g.fillRect(juce::Rectangle<float>(bx - 8.0f, y1 - 1.0f, bw + 16.0f, 2.0f));
                const auto saved = g.getCurrentFont();
                g.setFont(font(10.5f, true));
                g.setColour(kCream.withAlpha(alphaByte(0xcc)));
                drawTextIn(g, meter.rangeLabel, bx - 44.0f, y1 - 7.0f, 33.0f, 14.0f,
                           juce::Justification::centredRight, false);
                g.setFont(saved);
            }
        }

        g.setColour(meter.alert && meter.alert() ? kOrange : kCyan);
        const float fv = (val - meter.low) / span;
        // The unfilled share: 1 for a value under low, 0 from high upwards. With low -60 and high
        // 0, a value of -15 gives fv 0.75 and empty 0.25, so three quarters are filled.
        const float empty = fv < 0.0f ? 1.0f : 1.0f - std::min(fv, 1.0f);
        if (meter.fromTop)
            g.fillRoundedRectangle(bx, by, bw, std::max(bh - empty * bh, 0.0f), kBarCorner);
        else
            g.fillRoundedRectangle(bx, by + empty * bh, bw, std::max(bottom - (by + empty * bh), 0.0f),
                                   kBarCorner);

        if (meter.tickStep > 0.0f)
            paintTicks(g, bar, meter.tickStep, span, meter.low, meter.fromTop);
    }

    if (meter.marker && span != 0.0f)
    {
        const float p = meter.marker();
        g.setColour(meter.tickStep > 0.0f ? kOrange : kCream);
        // The inverse of the mapping in dragMeterTo, so a marker that returns the value last set
        // sits under the pointer while it is within the bar.
        const float fp = juce::jlimit(0.0f, 1.0f, (p - meter.low) / span);
        const float hh = meter.setter ? 4.0f : 2.0f;
        const float ov = meter.setter ? 9.0f : 5.0f;
        g.fillRoundedRectangle(bx - ov, bottom - fp * bh - hh / 2.0f, bw + 2.0f * ov, hh, 1.5f);
    }

    g.setColour(kCream);
    const auto s = meter.text ? meter.text() : juce::String(val, 1) + " dB";
    const auto caption = s.containsChar('\n') ? s.fromFirstOccurrenceOf("\n", false, false) : meter.name;
    const float textW = std::max(bw + 52.0f, 0.0f);
    drawTextIn(g, caption, bx - 26.0f, by + bh + 2.0f, textW, 16.0f, juce::Justification::centred);
    drawTextIn(g, s.upToFirstOccurrenceOf("\n", false, false), bx - 26.0f, by - 18.0f, textW, 16.0f,
               juce::Justification::centred);
}

// JUCE calls this once the children are painted, so the arcs lie on top of the sliders.
void Editor::paintOverChildren(juce::Graphics& g)
{
    if (!overlayActive)
        paintKnobOverlays(g);
}

// Draws levels on the knob's track, then thresholds and meters on a shared outer radius. The
// smoothed level in each record advances while painting, once per matching visible knob, so its
// fall is timed by paints and not by the clock.
void Editor::paintKnobOverlays(juce::Graphics& g)
{
    struct KnobGeometry
    {
        float cx, cy, trackR, outerR, start, end, span, k;
    };
    auto geometryOf = [](juce::Slider& slider) {
        // The look and feel gives the layout relative to the slider; adding the slider's position
        // moves it into the editor's coordinates, where the arcs are drawn.
        auto area = slider.getLookAndFeel().getSliderLayout(slider).sliderBounds + slider.getPosition();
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
    };
    auto strokeArc = [&g](const KnobGeometry& k, float radius, float from, float to, float thickness,
                          juce::Colour colour) {
        juce::Path arc;
        arc.addCentredArc(k.cx, k.cy, radius, radius, 0.0f, from, to, true);
        g.setColour(colour);
        g.strokePath(arc, juce::PathStrokeType(thickness, juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
    };
    // Several controls may share a parameter, and fn runs for each. Hidden sliders are skipped, so
    // a record's level stands still while none of its knobs is visible.
    auto forEachKnob = [this](const juce::String& paramId, auto&& fn) {
        for (auto* control : controls)
            if (control->paramId == paramId && control->slider != nullptr && control->slider->isVisible())
                fn(*control->slider);
    };

    for (auto& record : knobLevels)
    {
        if (!record.source)
            continue;
        forEachKnob(record.paramId, [&](juce::Slider& slider) {
            const auto k = geometryOf(slider);
            const float v = clampFraction(record.source());
            // Rises at once and falls by 15 % of the gap per step: from 1 with the source at 0 it
            // goes 0.85, 0.7225 and so on, and drops under the 0.004 cut-off after 34 steps.
            record.level = record.level < v ? v : 0.85f * record.level + 0.15f * v;
            if (record.level <= 0.004f)
                return;
            // The level is drawn backwards from the end of the track. With level 0.6, lo is 0.4: a
            // knob at 0.7 gets cream from 0.7 to 1 and orange from 0.4 to 0.7, while a knob at 0.2
            // gets cream from 0.4 to 1 and no orange.
            const float lo = 1.0f - record.level;
            const float a = std::max(k.k, lo);
            if (a < 0.999f)
                strokeArc(k, k.trackR, k.start + a * k.span, k.end, 5.0f, kCream.withAlpha(alphaByte(0x8c)));
            if (k.k > lo + 0.004f)
                strokeArc(k, k.trackR, k.start + lo * k.span, k.start + k.k * k.span, 5.0f, kOrange);
        });
    }

    for (auto& record : knobThresholds)
    {
        if (!record.source)
            continue;
        forEachKnob(record.paramId, [&](juce::Slider& slider) {
            const auto k = geometryOf(slider);
            const double v = juce::jlimit(slider.getMinimum(), slider.getMaximum(),
                                          static_cast<double>(record.source()));
            const float p = static_cast<float>(slider.valueToProportionOfLength(v));
            // Rises at once and falls by a fixed 0.02 per step, but not below the current value,
            // so going from 1 to 0.5 takes about 25 steps.
            record.level = record.level < p ? p : std::max(record.level - 0.02f, p);
            if (record.level < 0.004f)
                return;
            // Cream covers the part up to the knob and orange the part beyond it: knob 0.5 and
            // level 0.8 give cream from 0 to 0.5 and orange from 0.5 to 0.8.
            strokeArc(k, k.outerR, k.start, k.start + std::min(k.k, record.level) * k.span, 3.0f,
                      kCream.withAlpha(alphaByte(0x99)));
            if (record.level > k.k + 0.004f)
                strokeArc(k, k.outerR, k.start + k.k * k.span, k.start + record.level * k.span, 3.0f, kOrange);
        });
    }

    for (auto& record : knobMeters)
    {
        if (!record.source || record.scale == 0.0f)
            continue;
        forEachKnob(record.paramId, [&](juce::Slider& slider) {
            const auto k = geometryOf(slider);
            const float v = clampFraction(record.source() / record.scale);
            record.level = record.level < v ? v : 0.8f * record.level + 0.2f * v;
            // The full ring is the background and is drawn even at level 0. The level then covers
            // it from the end backwards, so 6 on scale 24 settles at the last quarter.
            strokeArc(k, k.outerR, k.start, k.end, 2.5f, brighter(kPanel, 0.12f));
            if (record.level > 0.004f)
                strokeArc(k, k.outerR, k.end - record.level * k.span, k.end, 2.5f, kOrange);
        });
    }
}

Ring::Ring(std::function<float()> valueSource, float scale)
    : source(std::move(valueSource)), fullScale(scale)
{
    // Clicks pass through to whatever lies beneath; otherwise the ring would take them anywhere in
    // its bounds, not just on its outline.
    setInterceptsMouseClicks(false, false);
}

void Ring::paint(juce::Graphics& g)
{
    // A soft halo around the knob area: a faint base outline and a glow that follows the level.
    const auto r = getLocalBounds().toFloat().reduced(1.5f);
    const float corner = 10.0f;
    g.setColour(colour.withAlpha(0.10f));
    g.drawRoundedRectangle(r, corner, 1.0f);
    if (level > 0.004f)
    {
        g.setColour(colour.withAlpha(juce::jlimit(0.0f, 1.0f, 0.15f * level)));
        g.drawRoundedRectangle(r.reduced(1.0f), corner, 3.0f);
        g.setColour(colour.withAlpha(juce::jlimit(0.0f, 1.0f, 0.8f * level)));
        g.drawRoundedRectangle(r, corner, 1.2f);
    }
}
} // namespace qm
