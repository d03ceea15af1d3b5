// VelmarGraph's display: the frame, grids, limit shading and handles, the voice and applied curves
// and the chip row, all read from the processor on every paint.
#include "ui/VelmarGraph.h"

#include "Parameters.h"
#include "engine/FilterDesign.h"
#include "qm/Palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int kRefreshMs = 33; // about 30 frames a second

// Frame and layout, in pixels.
constexpr float kPanelInsetX = 10.0f; // panel margin left and right
constexpr float kPanelInsetY = 6.0f;  // panel margin top and bottom
constexpr float kPanelCorner = 8.0f;
constexpr float kFooterMax = 58.0f;         // chip row and the gap above the panel's bottom edge
constexpr float kOutsidePlot = 44.0f;       // width taken by the margins around plot and labels
constexpr float kContentLeft = 22.0f;       // left edge of the dB labels and of the chip row
constexpr float kPlotTop = 16.0f;
constexpr float kBelowPlot = 20.0f;         // between the frequency labels and the chip row
constexpr float kDbLabelColumn = 26.0f;     // room left of the plot for the dB labels
constexpr float kFrequencyLabelRow = 16.0f; // room below the plot for the frequency labels
constexpr float kChipRowGap = 12.0f;        // the footer less the chip height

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

// Curves.
constexpr int kResponsePoints = 140;
constexpr float kClipOverhang = 2.0f; // lets the thick curve show at the plot's top and bottom edges
constexpr float kVoiceStroke = 1.0f;
constexpr float kAppliedStroke = 2.2f;
constexpr float kBypassOn = 0.5f;    // choice "Bypass" is index 1
constexpr float kPercent = 0.01f;    // "amount" is in per cent
constexpr float kSharesMost = 0.5f;  // a share above this dominates the mix

// Chips.
constexpr float kChipSpacing = 6.0f;
constexpr float kMaxChipWidth = 190.0f;
constexpr float kChipCorner = 5.0f;
constexpr float kMinShareBar = 5.0f; // an empty share still shows a sliver
constexpr float kOutlineThickness = 1.2f;
constexpr float kChipTextInset = 9.0f;
constexpr float kChipTextTop = 4.0f;
constexpr float kChipTextSpaceLoss = 8.0f; // the chip height less the room for text
constexpr float kNameHeight = 20.0f;
constexpr float kStatusHeight = 18.0f;
constexpr float kNameFontHeight = 14.0f;
constexpr float kStatusFontHeight = 11.5f;

// Alphas (they replace the colour's own).
constexpr juce::uint8 kPanelAlpha = 0x99;
constexpr juce::uint8 kZeroLineAlpha = 0x59;
constexpr juce::uint8 kGridAlpha = 0x1A;
constexpr juce::uint8 kGridLabelAlpha = 0x80;
constexpr juce::uint8 kShadeAlpha = 0x8C;
constexpr juce::uint8 kHandleActiveAlpha = 217;
constexpr juce::uint8 kHandleIdleAlpha = 89;
constexpr juce::uint8 kVoiceCurveAlpha = 0x38;
constexpr juce::uint8 kAppliedFillAlpha = 0x21;
constexpr juce::uint8 kBarActiveAlpha = 0xD9;
constexpr juce::uint8 kBarOffAlpha = 0x59;
constexpr juce::uint8 kBarAlpha = 0x33;
constexpr juce::uint8 kNameOffAlpha = 0x8C;
constexpr juce::uint8 kNameAlpha = 0xE6;
constexpr juce::uint8 kStatusActiveAlpha = 0xCC;
constexpr juce::uint8 kStatusAlpha = 0x8C;

constexpr double kFallbackSampleRate = 48000.0; // before preparation the processor reports 0
constexpr int kKiloHertz = 1000;
constexpr int kPercentScale = 100;
constexpr std::int64_t kMaxChannelNumber = 999999999; // saturates absurd "#..." names

/** Truncates towards zero into the int range; NaN reads as 0. */
int truncated(double value)
{
    if (std::isnan(value))
        return 0;
    const double limit = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(std::trunc(value), -limit, limit));
}

/** Clamps to 0..1; NaN reads as 0. */
float unitClamped(float value)
{
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

/** The decimal number at the start of text (an optional minus sign, then digits), saturating so
    that a name of many digits cannot overflow; no digits read as 0. */
int leadingNumber(const juce::String& text)
{
    auto p = text.getCharPointer();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    std::int64_t value = 0;
    for (; juce::CharacterFunctions::isDigit(*p); ++p)
        value = std::min(kMaxChannelNumber, value * 10 + juce::CharacterFunctions::getHexDigitValue(*p));
    return static_cast<int>(negative ? -value : value);
}
} // namespace

VelmarGraph::VelmarGraph(VelmarProcessor& owner) : processor(owner)
{
    startTimer(kRefreshMs);
}

VelmarGraph::~VelmarGraph()
{
    stopTimer();
}

void VelmarGraph::timerCallback()
{
    repaint();
}

juce::String VelmarGraph::chipName(int slot, const juce::String& voiceName)
{
    if (slot == velmar::kWholeBusSlot)
        return "Whole bus (no Automixer)";
    // The automixer names its channels "#0".."#63"; people count microphones from 1.
    if (voiceName.startsWithChar('#'))
        return "Mic " + juce::String(leadingNumber(voiceName.substring(1)) + 1);
    return voiceName;
}

juce::String VelmarGraph::chipStatus(float progress, float pitchHz, bool off, bool showTrigger)
{
    if (off)
        return "EQ BYPASS  -  click to enable";
    juce::String base;
    if (!(progress > 0.0f))
        base = "waiting for voice";
    else if (progress < 1.0f)
        base << "learning " << truncated(progress * kPercentScale) << " %";
    else
    {
        base = "matched";
        if (pitchHz > 0.0f)
            base << "  -  voice " << truncated(pitchHz) << " Hz";
    }
    return showTrigger ? "trigger  -  " + base : base;
}

juce::String VelmarGraph::limitText(float hz)
{
    if (hz < kKiloHertz)
        return juce::String(juce::roundToInt(hz)) + " Hz";
    return juce::String(hz / kKiloHertz, 1) + " k";
}

const char* VelmarGraph::limitId(int handle)
{
    return velmar::params::id(handle == 0 ? velmar::params::flo : velmar::params::fhi);
}

float VelmarGraph::rawValue(const char* id, float fallback) const
{
    if (auto* value = processor.state.getRawParameterValue(id))
        return value->load();
    return fallback;
}

float VelmarGraph::limitHz(int handle) const
{
    return rawValue(limitId(handle), static_cast<float>(handle == 0 ? kMinHz : kMinHz * kSpan));
}

double VelmarGraph::drawingSampleRate() const
{
    // The curves show what the filter bank applies, so they are designed at the bank's rate.
    const double rate = processor.preparedSampleRate();
    return rate > 0.0 && std::isfinite(rate) ? rate : kFallbackSampleRate;
}

juce::String VelmarGraph::voiceName(int slot) const
{
    char bytes[velmar::kNameBytes];
    processor.view().profiles[static_cast<size_t>(slot)].name.read(bytes);
    return velmar::nameText(bytes);
}

float VelmarGraph::xForFrequency(double hz) const
{
    return plotArea.getX() + plotArea.getWidth() * static_cast<float>(std::log(hz / kMinHz) / std::log(kSpan));
}

float VelmarGraph::yForDb(double db) const
{
    // A NaN from a broken gain would poison the path; it draws on the 0 dB line instead.
    const float level = std::isnan(db) ? 0.0f : static_cast<float>(db);
    const float half = plotArea.getHeight() / 2.0f;
    return plotArea.getY() + half - half * std::clamp(level / kMaxDb, -1.0f, 1.0f);
}

juce::Path VelmarGraph::responsePath(const float (&gainsDb)[velmar::kNumFilters]) const
{
    const velmar::DrawnCascade cascade(gainsDb, drawingSampleRate()); // designed once per curve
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

void VelmarGraph::paint(juce::Graphics& g)
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    const float panelHeight = height - 2.0f * kPanelInsetY;

    g.setColour(qm::kPanel.withAlpha(kPanelAlpha));
    g.fillRoundedRectangle(kPanelInsetX, kPanelInsetY, std::max(0.0f, width - 2.0f * kPanelInsetX),
                           std::max(0.0f, panelHeight), kPanelCorner);

    const float footer = std::min(panelHeight, kFooterMax);
    const float chipSpace = std::max(0.0f, width - kOutsidePlot);
    const float plotSpace = std::max(0.0f, panelHeight - footer - kBelowPlot);
    const float labelColumn = std::min(chipSpace, kDbLabelColumn);
    const float labelRow = std::min(plotSpace, kFrequencyLabelRow);
    plotArea = {kContentLeft + labelColumn, kPlotTop, chipSpace - labelColumn, plotSpace - labelRow};

    g.setFont(qm::font(kGridFontHeight));
    paintGrid(g);

    const float lowHz = limitHz(0);
    const float highHz = limitHz(1);
    paintShading(g, lowHz, highHz);
    paintHandle(g, 0, lowHz, lowHz > velmar::kNoLowLimitHz);
    paintHandle(g, 1, highHz, highHz < velmar::kNoHighLimitHz);

    std::vector<Chip> chips;
    chips.reserve(velmar::kNumSlots);
    for (int slot = 0; slot < velmar::kNumSlots; ++slot)
    {
        const auto& status = processor.view().slotStatus[static_cast<size_t>(slot)];
        if (status.active.load() == 1)
            chips.push_back({slot, status.share.load(), status.progress.load()});
    }
    const int dominant = processor.view().dominantSlot.load();

    {
        const juce::Graphics::ScopedSaveState clipped(g);
        g.reduceClipRegion(juce::Rectangle<float>(plotArea.getX(), plotArea.getY() - kClipOverhang,
                                                  plotArea.getWidth(), plotArea.getHeight() + 2 * kClipOverhang)
                               .toNearestInt());
        paintCurves(g, chips, dominant);
    }

    paintChips(g, chips, dominant, chipSpace, height - footer, std::max(0.0f, footer - kChipRowGap));
}

void VelmarGraph::paintGrid(juce::Graphics& g) const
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

void VelmarGraph::paintShading(juce::Graphics& g, float lowHz, float highHz) const
{
    g.setColour(qm::kBg.withAlpha(kShadeAlpha));
    if (lowHz > velmar::kNoLowLimitHz)
    {
        const float xLo = xForFrequency(lowHz);
        g.fillRect(juce::Rectangle<float>(plotArea.getX(), plotArea.getY(), xLo - plotArea.getX(),
                                          plotArea.getHeight()));
    }
    if (highHz < velmar::kNoHighLimitHz)
    {
        const float xHi = xForFrequency(highHz);
        g.fillRect(juce::Rectangle<float>(xHi, plotArea.getY(), plotArea.getRight() - xHi, plotArea.getHeight()));
    }
}

void VelmarGraph::paintHandle(juce::Graphics& g, int handle, float hz, bool active) const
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

void VelmarGraph::paintCurves(juce::Graphics& g, const std::vector<Chip>& chips, int dominant) const
{
    // The other voices are drawn as they would sound in the blend: by share and amount, flat when
    // the EQ is bypassed.
    const float scale = rawValue(velmar::params::id(velmar::params::bypass), 0.0f) > kBypassOn
                            ? 0.0f
                            : rawValue(velmar::params::id(velmar::params::amount), 0.0f) * kPercent;
    g.setColour(qm::kCream.withAlpha(kVoiceCurveAlpha));
    for (const auto& chip : chips)
    {
        if (!(chip.share > 0.0f) || chip.slot == dominant
            || processor.view().eqOff[static_cast<size_t>(chip.slot)] != 0)
            continue;
        const auto& bandGains = processor.view().slotStatus[static_cast<size_t>(chip.slot)].bandGains;
        float gains[velmar::kNumFilters];
        for (int j = 0; j < velmar::kNumFilters; ++j)
            gains[j] = bandGains[static_cast<size_t>(j)] * chip.share * scale;
        g.strokePath(responsePath(gains), juce::PathStrokeType(kVoiceStroke));
    }

    float applied[velmar::kNumFilters];
    for (int j = 0; j < velmar::kNumFilters; ++j)
        applied[j] = processor.view().appliedGains[static_cast<size_t>(j)];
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

void VelmarGraph::paintChips(juce::Graphics& g, const std::vector<Chip>& chips, int dominant,
                             float chipWidthSpace, float chipTop, float chipHeight)
{
    chipAreas.clear();
    if (chips.empty())
        return;

    const auto count = static_cast<float>(chips.size());
    // Too narrow a graph for its chips gives them no width rather than a negative one.
    const float chipWidth =
        std::max(0.0f, std::min((chipWidthSpace - kChipSpacing * (count - 1.0f)) / count, kMaxChipWidth));
    const float textSpace = std::max(0.0f, chipHeight - kChipTextSpaceLoss);
    const float textWidth = std::max(0.0f, chipWidth - 2.0f * kChipTextInset);
    const float nameHeight = std::min(textSpace, kNameHeight);
    const float statusHeight = std::min(textSpace, kStatusHeight);

    for (size_t i = 0; i < chips.size(); ++i)
    {
        const auto& chip = chips[i];
        const auto slot = static_cast<size_t>(chip.slot);
        const float x = kContentLeft + static_cast<float>(i) * (chipWidth + kChipSpacing);
        const juce::Rectangle<float> area(x, chipTop, chipWidth, chipHeight);
        chipAreas.emplace_back(chip.slot, area.toNearestInt());

        const bool isTrigger = chip.slot < velmar::kNumChannels && processor.view().eqOffDefault[slot] != 0;
        const bool off = processor.view().eqOff[slot] != 0;
        bool activeNow = false;
        if (chip.slot == dominant)
            activeNow = !off && (isTrigger ? chip.share > kSharesMost : processor.view().triggered == 1);

        g.setColour(qm::kBg);
        g.fillRoundedRectangle(area, kChipCorner);

        g.setColour((off ? qm::kBlue : qm::kCyan)
                        .withAlpha(activeNow ? kBarActiveAlpha : (off ? kBarOffAlpha : kBarAlpha)));
        g.fillRoundedRectangle(area.withWidth(std::max(kMinShareBar, unitClamped(chip.share) * chipWidth)),
                               kChipCorner);

        if (chip.slot == dominant)
        {
            g.setColour(qm::kCream);
            g.drawRoundedRectangle(area, kChipCorner, kOutlineThickness);
        }

        g.setColour(activeNow ? qm::kBg : qm::kCream.withAlpha(off ? kNameOffAlpha : kNameAlpha));
        g.setFont(qm::font(kNameFontHeight, true));
        g.drawText(chipName(chip.slot, voiceName(chip.slot)),
                   juce::Rectangle<float>(x + kChipTextInset, chipTop + kChipTextTop, textWidth, nameHeight),
                   juce::Justification::centredLeft, true);

        g.setColour((activeNow ? qm::kBg : qm::kCream).withAlpha(activeNow ? kStatusActiveAlpha : kStatusAlpha));
        g.setFont(qm::font(kStatusFontHeight));
        g.drawText(chipStatus(chip.progress, processor.view().slotStatus[slot].pitchHz, off, isTrigger),
                   juce::Rectangle<float>(x + kChipTextInset, chipTop + kChipTextTop + textSpace - statusHeight,
                                          textWidth, statusHeight),
                   juce::Justification::centredLeft, true);
    }
}
