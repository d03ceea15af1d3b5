// The panel's meter bars: the main meter's smoothing and drawing, the client meters' drawing, and
// the tick scale and bipolar bar both use.
#include "Meters.h"

#include "Palette.h"

#include <algorithm>
#include <cmath>

namespace qm
{
namespace
{
// Draws vertical meter bars with their ticks, marks and texts. MainMeter polls its value in
// refresh() and paints the level kept there, while its range, secondary mark and text are read
// during painting; MeterView calls all of its meter's functions from paint(). Both components are
// larger than their bar, by the margins below, so that text and marks beside the bar are not
// clipped. Bar bounds are in the parent's coordinates, and paint() subtracts the component's
// position to get local ones.
const juce::Colour kTickShade{0x73000000};
constexpr float kBarCorner = 4.0f;
// Room around a bar for what is drawn beside it: the main meter's readout, caption and repaint
// strip; a client meter's texts, side marks and range label.
constexpr int kMainMarginX = 30;
// The readout starts 18 above the bar and the caption ends 18 below it, so 22 holds both.
constexpr int kMainMarginY = 22;
// The range label starts exactly 44 left of the bar; a smaller margin would cut it off.
constexpr int kClientMarginX = 44;
// The texts above and below reach exactly 18 from the bar.
constexpr int kClientMarginY = 18;

/** The labelled tick scale of a meter bar. */
void paintTicks(juce::Graphics& g, juce::Rectangle<float> bar, float step, float span, float origin, bool fromTop)
{
    // The font is put back at the end because MeterView draws its caption and readout after the
    // ticks without setting the font again.
    const auto saved = g.getCurrentFont();
    g.setFont(font(9.5f));
    // Leaves out the tick at the far end, even if the repeated additions land slightly below span:
    // step 10 over span 60 marks 10 to 50. The step must be positive or the loop would not end, so
    // callers test tickStep first.
    const float limit = span - 0.01f;
    for (float t = step; t < limit; t += step)
    {
        const float ft = juce::jlimit(0.0f, 1.0f, t / span);
        const float y = fromTop ? bar.getY() + ft * bar.getHeight() : bar.getBottom() - ft * bar.getHeight();
        g.setColour(kTickShade);
        g.fillRect(juce::Rectangle<float>(bar.getX(), y - 0.5f, bar.getWidth(), 1.0f));
        g.setColour(kCream.withAlpha(alphaByte(0x8c)));
        g.fillRect(juce::Rectangle<float>(bar.getX() - 4.0f, y - 0.5f, 3.0f, 1.0f));
        // The position counts from zero but the label adds origin: with origin -60 and step 12 the
        // first tick reads -48.
        drawTextIn(g, juce::String(juce::roundToInt(origin + t)), bar.getX() - 25.0f, y - 6.0f, 19.0f, 12.0f,
                   juce::Justification::centredRight);
    }
    g.setFont(saved);
}

/** A bar deflecting up (cyan) or down (orange) from the centre, with the cream centre line. */
void paintBipolar(juce::Graphics& g, juce::Rectangle<float> bar, float v)
{
    const float half = bar.getHeight() / 2.0f;
    const float cy = bar.getY() + half;
    // Callers limit v to -1..1, which keeps the fill inside the bar. On a bar 100 high, v = -0.5
    // fills 25 pixels down from the centre.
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

MainMeter::MainMeter()
{
    setInterceptsMouseClicks(false, false);
}

void MainMeter::setBar(juce::Rectangle<int> barInParent)
{
    barBounds = barInParent;
    setBounds(barInParent.expanded(kMainMarginX, kMainMarginY));
}

void MainMeter::refresh()
{
    if (value)
    {
        // Without a range, negative values count as 0 and the level is smoothed; with one, the
        // sign is kept and the level follows the value directly.
        if (!range)
            smoothed.next(std::max(value(), 0.0f));
        else
            smoothed.jumpTo(value());
    }
    repaint();
}

void MainMeter::paint(juce::Graphics& g)
{
    const auto mb = barBounds - getPosition();
    const auto bar = mb.toFloat();
    const float shown = level();
    g.setColour(kPanel);
    g.fillRoundedRectangle(bar, kBarCorner);

    if (range)
    {
        // The floor of 1 keeps a zero range from dividing by zero.
        const float span = std::max(range(), 1.0f);
        paintBipolar(g, bar, juce::jlimit(-1.0f, 1.0f, shown / span));
    }
    else
    {
        const float f = fullScale > 0.0f ? clampFraction(shown / fullScale) : 0.0f;
        // A fill from the bottom moves its top edge: with f = 0.25 on a bar 100 high it starts 75
        // below the bar's top.
        const float filledTop = fromBottom ? bar.getY() + (1.0f - f) * bar.getHeight() : bar.getY();
        g.setColour(kCyan);
        g.fillRoundedRectangle(bar.getX(), filledTop, bar.getWidth(), f * bar.getHeight(), kBarCorner);

        // The tick direction follows the fill, so scale and level grow from the same end.
        if (tickStep > 0.0f)
            paintTicks(g, bar, tickStep, fullScale, 0.0f, !fromBottom);

        if (secondary)
        {
            const float s = secondary();
            if (s > 0.05f && fullScale > 0.0f)
            {
                const float along = clampFraction(s / fullScale) * bar.getHeight();
                const float y = fromBottom ? bar.getBottom() - along : bar.getY() + along;
                g.setColour(kOrange);
                g.fillRect(juce::Rectangle<float>(bar.getX() - 3.0f, y - 1.0f, bar.getWidth() + 6.0f, 2.0f));
            }
        }
    }

    g.setColour(kCream);
    g.setFont(font(12.0f));
    juce::String readout = juce::String(0.0f - shown, 1) + " dB"; // 0 - x never reads "-0.0"
    juce::String shownCaption = caption;
    // The client's text replaces the readout. Its first line goes above the bar, and anything
    // after a line break replaces the caption below.
    if (text)
    {
        const auto s = text();
        readout = s.upToFirstOccurrenceOf("\n", false, false);
        if (s.containsChar('\n'))
            shownCaption = s.fromFirstOccurrenceOf("\n", false, false);
    }
    const float textW = static_cast<float>(std::max(mb.getWidth() + 48, 0));
    drawTextIn(g, shownCaption, static_cast<float>(mb.getX() - 24), static_cast<float>(mb.getBottom() + 2), textW,
               16.0f, juce::Justification::centred);
    drawTextIn(g, readout, static_cast<float>(mb.getX() - 24), static_cast<float>(mb.getY() - 18), textW, 16.0f,
               juce::Justification::centred);
}

MeterView::MeterView(const std::vector<Meter>& list, size_t position) : meters(list), index(position)
{
    setInterceptsMouseClicks(false, false);
}

void MeterView::place()
{
    // An index past the list leaves the bounds unchanged.
    if (index < meters.size())
        setBounds(meters[index].bounds.expanded(kClientMarginX, kClientMarginY));
}

void MeterView::paint(juce::Graphics& g)
{
    if (index >= meters.size() || !meters[index].value)
        return; // owner error: drawn as nothing
    const auto& meter = meters[index];
    const auto bar = (meter.bounds - getPosition()).toFloat();
    const float bx = bar.getX();
    const float by = bar.getY();
    const float bw = bar.getWidth();
    const float bh = bar.getHeight();
    const float bottom = by + bh;
    const float span = meter.high - meter.low;
    const float val = meter.value();

    g.setFont(font(12.0f));
    g.setColour(kPanel);
    g.fillRoundedRectangle(bar, kBarCorner);

    if (meter.bipolar)
    {
        // A bipolar bar is scaled by high alone: with high = 12, a value of -6 deflects halfway
        // down. A high of 0 shows no deflection.
        paintBipolar(g, bar, meter.high != 0.0f ? juce::jlimit(-1.0f, 1.0f, val / meter.high) : 0.0f);
    }
    else if (span != 0.0f)
    {
        if (meter.range)
        {
            const auto band = meter.range();
            // Both ends are clamped, so a band partly outside low..high is cut at the bar's edge.
            // With low -60 and high 0, a band from -40 to -20 covers the middle third.
            const float f1 = clampFraction((band.getStart() - meter.low) / span);
            const float f2 = clampFraction((band.getEnd() - meter.low) / span);
            const float y1 = bottom - f1 * bh;
            const float y2 = bottom - f2 * bh;
            g.setColour(kCream.withAlpha(alphaByte(0x1a)));
            g.fillRect(juce::Rectangle<float>(bx, y2, bw, y1 - y2));
            g.setColour(kCream.withAlpha(alphaByte(0x73)));
            g.fillRect(juce::Rectangle<float>(bx - 4.0f, y2, 3.0f, y1 - y2));
            g.fillRect(juce::Rectangle<float>(bx + bw + 1.0f, y2, 3.0f, y1 - y2));
            if (meter.rangeLabel.isNotEmpty())
            {
                // The line lies at the band's lower end, y1, and the label is centred on the same
                // height.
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
        // The unfilled share of the bar: low -60, high 0 and a value of -45 give fv = 0.25 and
        // empty = 0.75.
        const float empty = fv < 0.0f ? 1.0f : 1.0f - std::min(fv, 1.0f);
        if (meter.fromTop)
            g.fillRoundedRectangle(bx, by, bw, std::max(bh - empty * bh, 0.0f), kBarCorner);
        else
            g.fillRoundedRectangle(bx, by + empty * bh, bw, std::max(bottom - (by + empty * bh), 0.0f), kBarCorner);

        if (meter.tickStep > 0.0f)
            paintTicks(g, bar, meter.tickStep, span, meter.low, meter.fromTop);
    }

    // Bipolar meters get a marker too, so the zero span is tested again here before dividing.
    if (meter.marker && span != 0.0f)
    {
        const float p = meter.marker();
        g.setColour(meter.tickStep > 0.0f ? kOrange : kCream);
        const float fp = juce::jlimit(0.0f, 1.0f, (p - meter.low) / span);
        // With a setter the mark is thicker and reaches further past the bar; subtracting half of
        // hh keeps it centred on its value.
        const float hh = meter.setter ? 4.0f : 2.0f;
        const float ov = meter.setter ? 9.0f : 5.0f;
        g.fillRoundedRectangle(bx - ov, bottom - fp * bh - hh / 2.0f, bw + 2.0f * ov, hh, 1.5f);
    }

    g.setColour(kCream);
    // Without a text function the string has no line break, so the meter's name stays as the
    // caption.
    const auto s = meter.text ? meter.text() : juce::String(val, 1) + " dB";
    const auto shownCaption = s.containsChar('\n') ? s.fromFirstOccurrenceOf("\n", false, false) : meter.name;
    const float textW = std::max(bw + 52.0f, 0.0f);
    drawTextIn(g, shownCaption, bx - 26.0f, by + bh + 2.0f, textW, 16.0f, juce::Justification::centred);
    drawTextIn(g, s.upToFirstOccurrenceOf("\n", false, false), bx - 26.0f, by - 18.0f, textW, 16.0f,
               juce::Justification::centred);
}
} // namespace qm
