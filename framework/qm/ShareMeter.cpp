// qm::ShareMeter: smoothing by key, the bar geometry and the drawing.
#include "ShareMeter.h"

#include "Palette.h"

#include <algorithm>
#include <cmath>

namespace qm
{
namespace
{
// The caption and readout strips come off the top and the label strip off the bottom, so a bar at
// full scale is 56 pixels shorter than the component.
constexpr int kCaptionHeight = 22;
constexpr int kReadoutHeight = 16;
constexpr int kLabelHeight = 18;
constexpr float kBarCorner = 4.0f;

float clampShare(float value)
{
    // NaN needs its own test: it compares false with both limits, so jlimit would pass it through.
    return std::isnan(value) ? 0.0f : juce::jlimit(0.0f, 1.0f, value);
}
} // namespace

ShareMeter::ShareMeter()
{
    setInterceptsMouseClicks(false, false);
}

// Builds the new row beside the old one, because each bar looks up its earlier level in shown by
// key. A new key starts with a fresh smoother, and a key that is gone loses its level. Painting
// uses the stored row and never calls the source.
void ShareMeter::refresh()
{
    // Calling an empty std::function would throw, so an unset source counts as no bars.
    auto bars = source ? source() : std::vector<Bar>{};
    std::vector<Shown> next;
    next.reserve(bars.size());
    for (auto& bar : bars)
    {
        auto& entry = next.emplace_back();
        // A bar seen before carries its level on, wherever it now stands.
        const auto before = std::find_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.bar.key == bar.key; });
        if (before != shown.end())
            entry.smoothed = before->smoothed;
        bar.value = clampShare(bar.value);
        entry.smoothed.next(bar.value);
        entry.bar = std::move(bar);
    }
    shown = std::move(next);
    repaint();
}

juce::Rectangle<int> ShareMeter::slotArea(size_t index) const
{
    // Also guards the division below: with no bars, every index is out of range.
    if (index >= shown.size())
        return {};
    const auto area = getLocalBounds().withTrimmedTop(kCaptionHeight + kReadoutHeight).withTrimmedBottom(kLabelHeight);
    // Slots of a common width, as a group from the left; a few bars do not spread over a wide meter.
    const int slotWidth = std::min(area.getWidth() / static_cast<int>(shown.size()), kMaxBarWidth * 2);
    // With 3 bars in 300 pixels, a slot is min(100, 88) = 88 wide, so slots start at 0, 88 and 176
    // and 36 pixels stay free on the right.
    return {area.getX() + static_cast<int>(index) * slotWidth, area.getY(), slotWidth, std::max(area.getHeight(), 0)};
}

juce::Rectangle<int> ShareMeter::barArea(size_t index) const
{
    const auto slot = slotArea(index);
    if (slot.isEmpty())
        return {};
    // A slot of 88 gives a bar of 44, one of 30 gives 26, and one of 3 still gives 1.
    const int width = std::max(std::min(kMaxBarWidth, slot.getWidth() - kMinGap), 1);
    return slot.withSizeKeepingCentre(width, slot.getHeight());
}

void ShareMeter::paint(juce::Graphics& g)
{
    g.setColour(kCyan);
    g.setFont(font(13.0f, true));
    g.drawText(caption.toUpperCase(), getLocalBounds().removeFromTop(kCaptionHeight), juce::Justification::centredLeft,
               true);

    if (shown.empty())
    {
        g.setColour(kCream.withAlpha(alphaByte(0x99)));
        g.setFont(font(13.0f));
        g.drawFittedText(emptyText, getLocalBounds().withTrimmedTop(kCaptionHeight), juce::Justification::centred, 3);
        return;
    }

    for (size_t i = 0; i < shown.size(); ++i)
    {
        const auto& entry = shown[i];
        const auto area = barArea(i);
        const auto bar = area.toFloat();
        g.setColour(kPanel);
        g.fillRoundedRectangle(bar, kBarCorner);
        const float level = clampShare(entry.smoothed.current());
        const float filled = level * bar.getHeight();
        g.setColour(entry.bar.highlighted ? kCyan : kBlue.withAlpha(alphaByte(0xb3)));
        // withTop keeps the bottom edge, so the fill grows upwards: at level 0.25, a bar from y 38
        // to 138 is filled from 113 down.
        g.fillRoundedRectangle(bar.withTop(bar.getBottom() - filled), kBarCorner);

        // Texts may spread over the gap beside the bar.
        const auto textColumn = slotArea(i).reduced(1, 0);
        g.setColour(kCream);
        g.setFont(font(11.5f));
        // The number comes from the smoothed level, so it agrees with the fill while the bar
        // moves.
        g.drawText(juce::String(juce::roundToInt(level * 100.0f)) + " %",
                   textColumn.withY(area.getY() - kReadoutHeight).withHeight(kReadoutHeight),
                   juce::Justification::centred, true);
        g.setColour(entry.bar.highlighted ? kCream : kCream.withAlpha(alphaByte(0xa6)));
        g.setFont(font(12.0f, entry.bar.highlighted));
        // Starting 2 pixels lower and being 2 shorter, the label still ends within its strip.
        g.drawText(entry.bar.label, textColumn.withY(area.getBottom() + 2).withHeight(kLabelHeight - 2),
                   juce::Justification::centred, true);
    }
}
} // namespace qm
