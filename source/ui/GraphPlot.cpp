// GraphPlot: the plot's layout, grids, limit shading and handles, the voice and applied curves,
// and the mouse that drags and resets the two frequency limits.
#include "ui/GraphPlot.h"

#include "engine/Parameters.h"

#include "engine/FilterDesign.h"
#include "qm/Palette.h"

#include <algorithm>
#include <cmath>

namespace velmar
{
namespace
{
// Layout, in pixels.
constexpr float kPanelInsetY = 6.0f;        // the graph panel's margin top and bottom
constexpr float kOutsidePlot = 44.0f;       // width taken by the margins around plot and labels
constexpr float kContentLeft = 22.0f;       // left edge of the dB labels
constexpr float kPlotTop = 16.0f;
constexpr float kBelowPlot = 20.0f;         // between the frequency labels and the chip row's gap
constexpr float kDbLabelColumn = 26.0f;     // room left of the plot for the dB labels
constexpr float kFrequencyLabelRow = 16.0f; // room below the plot for the frequency labels

// Grids and their labels.
constexpr float kMaxDb = 18.0f; // the plot spans -18 .. +18 dB
constexpr int kLevelLines[] = {-18, -12, -6, 0, 6, 12, 18};
constexpr int kFrequencyLines[] = {50, 100, 200, 500, 1000, 2000, 5000, 10000};
constexpr float kGridFontHeight = 11.0f;
constexpr float kDbLabelLeft = 30.0f; // dB label box starts this far left of the plot
constexpr float kDbLabelWidth = 26.0f;
constexpr float kFrequencyLabelWidth = 40.0f;
constexpr float kLabelHeight = 14.0f;
constexpr float kFrequencyLabelGap = 2.0f; // between the plot's bottom and the frequency labels

// Limit handles.
constexpr float kHandleLine = 2.0f;
constexpr float kHandleLineHighlighted = 3.0f;
constexpr float kGripHalfWidth = 5.0f;
constexpr float kGripTop = 2.0f; // below the plot's top edge
constexpr float kGripWidth = 10.0f;
constexpr float kGripHeight = 16.0f;
constexpr float kGripCorner = 3.0f;
constexpr float kHandleFontHeight = 10.5f;
constexpr float kHandleLabelGap = 8.0f; // between the handle line and its label
constexpr float kHandleLabelTop = 3.0f;
constexpr float kHandleLabelWidth = 70.0f;
constexpr float kHandleLabelHeight = 13.0f;
constexpr float kHighLabelLeft = kHandleLabelGap + kHandleLabelWidth; // the high label sits left
constexpr float kHandleReach = 8.0f; // pixels either side of a handle line that grab it

// Curves.
constexpr int kResponsePoints = 140;
constexpr float kClipOverhang = 2.0f; // lets the thick curve show at the plot's top and bottom edges
constexpr float kVoiceStroke = 1.0f;
constexpr float kAppliedStroke = 2.2f;

// Alphas (they replace the colour's own).
constexpr juce::uint8 kZeroLineAlpha = 0x59;
constexpr juce::uint8 kGridAlpha = 0x1A;
constexpr juce::uint8 kGridLabelAlpha = 0x80;
constexpr juce::uint8 kShadeAlpha = 0x8C;
constexpr juce::uint8 kHandleActiveAlpha = 217;
constexpr juce::uint8 kHandleIdleAlpha = 89;
constexpr juce::uint8 kVoiceCurveAlpha = 0x38;
constexpr juce::uint8 kAppliedFillAlpha = 0x21;

constexpr int kKiloHertz = 1000;
} // namespace

GraphPlot::GraphPlot(GraphSource& graphSource) : source(graphSource) {}

void GraphPlot::resized()
{
    // The component reaches from the graph panel's top edge down to the chip row.
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    const float labelledWidth = std::max(0.0f, width - kOutsidePlot);
    const float plotSpace = std::max(0.0f, height - 2.0f * kPanelInsetY - kBelowPlot);
    const float labelColumn = std::min(labelledWidth, kDbLabelColumn);
    const float labelRow = std::min(plotSpace, kFrequencyLabelRow);
    plotArea = {kContentLeft + labelColumn, kPlotTop, labelledWidth - labelColumn, plotSpace - labelRow};
}

juce::String GraphPlot::limitText(float hz)
{
    if (hz < kKiloHertz)
        return juce::String(juce::roundToInt(hz)) + " Hz";
    return juce::String(hz / kKiloHertz, 1) + " k";
}

float GraphPlot::xForFrequency(double hz) const
{
    return plotArea.getX() + plotArea.getWidth() * static_cast<float>(std::log(hz / kMinHz) / std::log(kSpan));
}

float GraphPlot::yForDb(double db) const
{
    // A NaN from a broken gain would poison the path; it draws on the 0 dB line instead.
    const float level = std::isnan(db) ? 0.0f : static_cast<float>(db);
    const float half = plotArea.getHeight() / 2.0f;
    return plotArea.getY() + half - half * std::clamp(level / kMaxDb, -1.0f, 1.0f);
}

juce::Path GraphPlot::responsePath(const GraphSource::Gains& gainsDb) const
{
    const DrawnCascade cascade(gainsDb, source.drawingSampleRate()); // designed once per curve
    juce::Path path;
    for (int k = 0; k < kResponsePoints; ++k)
    {
        const double t = k / static_cast<double>(kResponsePoints - 1);
        const float x = plotArea.getX() + plotArea.getWidth() * static_cast<float>(t);
        const float y = yForDb(cascade.responseDb(kMinHz * std::pow(kSpan, t)));
        if (k == 0)
            path.startNewSubPath(x, y);
        else
            path.lineTo(x, y);
    }
    return path;
}

void GraphPlot::paint(juce::Graphics& g)
{
    g.setFont(qm::font(kGridFontHeight));
    paintGrid(g);

    const float lowHz = source.limitHz(0);
    const float highHz = source.limitHz(1);
    paintShading(g, lowHz, highHz);
    paintHandle(g, 0, lowHz, lowHz > params::kNoLowLimitHz);
    paintHandle(g, 1, highHz, highHz < params::kNoHighLimitHz);

    const juce::Graphics::ScopedSaveState clipped(g);
    g.reduceClipRegion(juce::Rectangle<float>(plotArea.getX(), plotArea.getY() - kClipOverhang, plotArea.getWidth(),
                                              plotArea.getHeight() + 2 * kClipOverhang)
                           .toNearestInt());
    paintCurves(g);
}

void GraphPlot::paintGrid(juce::Graphics& g) const
{
    for (const int db : kLevelLines)
    {
        const float y = yForDb(db);
        g.setColour(qm::kCream.withAlpha(db == 0 ? kZeroLineAlpha : kGridAlpha));
        if (plotArea.getWidth() > 0.0f)
            g.fillRect(juce::Rectangle<float>(plotArea.getX(), std::trunc(y), plotArea.getWidth(), 1.0f));
        g.setColour(qm::kCream.withAlpha(kGridLabelAlpha));
        g.drawText(db > 0 ? "+" + juce::String(db) : juce::String(db),
                   juce::Rectangle<float>(plotArea.getX() - kDbLabelLeft, y - kLabelHeight / 2.0f, kDbLabelWidth,
                                          kLabelHeight),
                   juce::Justification::centredRight, true);
    }

    for (const int hz : kFrequencyLines)
    {
        const float x = xForFrequency(hz);
        g.setColour(qm::kCream.withAlpha(kGridAlpha));
        if (plotArea.getHeight() > 0.0f)
            g.fillRect(juce::Rectangle<float>(std::trunc(x), plotArea.getY(), 1.0f, plotArea.getHeight()));
        g.setColour(qm::kCream.withAlpha(kGridLabelAlpha));
        g.drawText(hz < kKiloHertz ? juce::String(hz) : juce::String(hz / kKiloHertz) + "k",
                   juce::Rectangle<float>(x - kFrequencyLabelWidth / 2.0f, plotArea.getBottom() + kFrequencyLabelGap,
                                          kFrequencyLabelWidth, kLabelHeight),
                   juce::Justification::centred, true);
    }
}

void GraphPlot::paintShading(juce::Graphics& g, float lowHz, float highHz) const
{
    g.setColour(qm::kBg.withAlpha(kShadeAlpha));
    if (lowHz > params::kNoLowLimitHz)
    {
        const float xLo = xForFrequency(lowHz);
        g.fillRect(juce::Rectangle<float>(plotArea.getX(), plotArea.getY(), xLo - plotArea.getX(),
                                          plotArea.getHeight()));
    }
    if (highHz < params::kNoHighLimitHz)
    {
        const float xHi = xForFrequency(highHz);
        g.fillRect(juce::Rectangle<float>(xHi, plotArea.getY(), plotArea.getRight() - xHi, plotArea.getHeight()));
    }
}

void GraphPlot::paintHandle(juce::Graphics& g, int handle, float hz, bool active) const
{
    const bool highlighted = dragHandle == handle || hoverHandle == handle;
    g.setColour(highlighted ? qm::kOrange : qm::kOrange.withAlpha(active ? kHandleActiveAlpha : kHandleIdleAlpha));

    const float x = xForFrequency(hz);
    const float line = highlighted ? kHandleLineHighlighted : kHandleLine;
    g.fillRect(juce::Rectangle<float>(x - line / 2.0f, plotArea.getY(), line, plotArea.getHeight()));

    juce::Path grip;
    grip.addRoundedRectangle(x - kGripHalfWidth, plotArea.getY() + kGripTop, kGripWidth, kGripHeight, kGripCorner);
    g.fillPath(grip);

    if (!active && !highlighted)
        return;
    const bool low = handle == 0;
    g.setFont(qm::font(kHandleFontHeight, true));
    g.drawText(limitText(hz),
               juce::Rectangle<float>(low ? x + kHandleLabelGap : x - kHighLabelLeft,
                                      plotArea.getY() + kHandleLabelTop, kHandleLabelWidth, kHandleLabelHeight),
               low ? juce::Justification::centredLeft : juce::Justification::centredRight, true);
}

void GraphPlot::paintCurves(juce::Graphics& g) const
{
    // The other voices are drawn as they would sound in the blend: by share and amount, flat when
    // the EQ is bypassed.
    const float scale = source.voiceCurveScale();
    const int dominant = source.dominantSlot();
    g.setColour(qm::kCream.withAlpha(kVoiceCurveAlpha));
    for (const auto& voice : source.liveVoices())
    {
        if (!(voice.share > 0.0f) || voice.slot == dominant || source.eqOff(voice.slot))
            continue;
        GraphSource::Gains gains;
        source.voiceGains(voice.slot, gains);
        for (auto& gain : gains)
            gain = gain * voice.share * scale;
        g.strokePath(responsePath(gains), juce::PathStrokeType(kVoiceStroke));
    }

    GraphSource::Gains applied;
    source.appliedGains(applied);
    const auto curve = responsePath(applied);
    auto area = curve;
    const float zeroY = yForDb(0.0);
    area.lineTo(plotArea.getRight(), zeroY);
    area.lineTo(plotArea.getX(), zeroY);
    area.closeSubPath();
    g.setColour(qm::kCyan.withAlpha(kAppliedFillAlpha));
    g.fillPath(area);
    g.setColour(qm::kCyan);
    g.strokePath(curve, juce::PathStrokeType(kAppliedStroke));
}

int GraphPlot::handleAt(juce::Point<float> position) const
{
    if (!(plotArea.getWidth() > 0.0f && plotArea.getHeight() > 0.0f))
        return -1;
    if (position.y < plotArea.getY() || position.y > plotArea.getBottom())
        return -1;
    const float dLo = std::abs(position.x - xForFrequency(source.limitHz(0)));
    const float dHi = std::abs(position.x - xForFrequency(source.limitHz(1)));
    if (dLo > kHandleReach && dHi > kHandleReach)
        return -1;
    // Ties go to the high handle, so two handles parked together at 1 kHz can still be separated.
    return dHi <= dLo ? 1 : 0;
}

void GraphPlot::mouseMove(const juce::MouseEvent& event)
{
    // No repaint here: the refresh timer picks up the new highlight.
    hoverHandle = handleAt(event.position);
    setMouseCursor(hoverHandle >= 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void GraphPlot::mouseExit(const juce::MouseEvent&)
{
    hoverHandle = -1;
}

void GraphPlot::mouseDown(const juce::MouseEvent& event)
{
    const int handle = handleAt(event.position);
    if (handle >= 0)
    {
        dragHandle = handle;
        if (auto* parameter = source.limitParameter(handle))
            parameter->beginChangeGesture();
        return;
    }
    dragHandle = -1;
}

void GraphPlot::mouseDrag(const juce::MouseEvent& event)
{
    if (dragHandle != 0 && dragHandle != 1)
        return;
    // A plot squeezed to nothing has no scale to map the mouse with; the limit stays put.
    if (!(plotArea.getWidth() > 0.0f))
        return;
    const double t = juce::jlimit(0.0, 1.0, (event.position.x - plotArea.getX()) / double(plotArea.getWidth()));
    const double hz = kMinHz * std::pow(kSpan, t);
    const auto& limit = params::of(dragHandle == 0 ? params::flo : params::fhi);
    const double limited = juce::jlimit(double(limit.start), double(limit.end), hz);
    // Going through the parameter's own normalisation applies its step (1 Hz low, 10 Hz high).
    if (auto* parameter = source.limitParameter(dragHandle))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(limited)));
}

void GraphPlot::mouseUp(const juce::MouseEvent&)
{
    if (dragHandle == 0 || dragHandle == 1)
        if (auto* parameter = source.limitParameter(dragHandle))
            parameter->endChangeGesture();
    dragHandle = -1;
}

void GraphPlot::mouseDoubleClick(const juce::MouseEvent& event)
{
    const int handle = handleAt(event.position);
    if (handle < 0)
        return;
    if (auto* parameter = source.limitParameter(handle))
        parameter->setValueNotifyingHost(parameter->getDefaultValue());
}
} // namespace velmar
