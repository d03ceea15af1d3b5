// qm::Ring: polling, smoothing and painting the halo around a knob.
#include "Ring.h"

#include <utility>

namespace qm
{
Ring::Ring(std::function<float()> valueSource, float scale) : source(std::move(valueSource)), fullScale(scale)
{
    setInterceptsMouseClicks(false, false);
}

void Ring::refresh()
{
    smoothed.next(source ? juce::jlimit(0.0f, 1.0f, source() / fullScale) : 0.0f);
    repaint();
}

void Ring::paint(juce::Graphics& g)
{
    // A soft halo around the knob area: a faint base outline and a glow that follows the level.
    const auto r = getLocalBounds().toFloat().reduced(1.5f);
    const float corner = 10.0f;
    const float glow = level();
    g.setColour(colour.withAlpha(0.10f));
    g.drawRoundedRectangle(r, corner, 1.0f);
    if (glow > 0.004f)
    {
        g.setColour(colour.withAlpha(juce::jlimit(0.0f, 1.0f, 0.15f * glow)));
        g.drawRoundedRectangle(r.reduced(1.0f), corner, 3.0f);
        g.setColour(colour.withAlpha(juce::jlimit(0.0f, 1.0f, 0.8f * glow)));
        g.drawRoundedRectangle(r, corner, 1.2f);
    }
}
} // namespace qm
