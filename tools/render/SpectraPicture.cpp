// The spectra picture: a title bar, then per voice a panel with a log-frequency plot. Levels are
// aligned to the target over the deviation bands, so the picture shows shape, not loudness. The
// comparison picture shares its title bar, panel and footer.
#include "render/SpectraPicture.h"

#include "qm/Palette.h"

#include <cmath>

namespace velmartools
{
namespace
{
// Page geometry (pixels).
constexpr int kWidth = 960;
// Heights add up to the page: title, then a panel plus a gap per voice, then the footer. Two
// voices give 64 + 2 * (300 + 16) + 28 = 724 pixels.
constexpr int kTitleHeight = 64;
constexpr int kPanelHeight = 300;
constexpr int kGap = 16;
constexpr int kFooterHeight = 28;
constexpr float kMargin = 24.0f;       // left edge of the title texts, right edge of the footer
constexpr float kCorner = 8.0f;
constexpr float kPanelPadX = 16.0f, kPanelPadY = 10.0f;
constexpr float kAxisWidth = 44.0f, kAxisHeight = 22.0f, kHeaderHeight = 40.0f;
constexpr float kNameWidth = 300.0f;
constexpr float kLabelWidth = 40.0f, kLabelHeight = 14.0f, kLabelGap = 4.0f; // axis labels
constexpr float kLegendY = 32.0f, kLegendWidth = 330.0f, kSwatch = 22.0f, kLegendGap = 6.0f,
                kLegendSpacing = 18.0f;

// Plot scales.
constexpr float kLowHz = 50.0f, kHighHz = 20000.0f; // a little beyond the 62.5 Hz..16 kHz bands
constexpr float kDbStep = 10.0f;                     // grid spacing
constexpr float kMinSpanDb = 40.0f;
// Keep the entries between kLowHz and kHighHz: Plot::x() does not clamp, so a frequency outside
// them would put its line and label beyond the plot.
const float kGridHz[] = {100, 200, 500, 1000, 2000, 5000, 10000};
constexpr float kKilo = 1000.0f;

// Type sizes (points).
constexpr float kTitleFont = 22.0f, kSubtitleFont = 15.0f, kNameFont = 17.0f, kResultFont = 14.0f,
                kFactsFont = 13.0f, kSmallFont = 12.0f, kLabelFont = 11.0f, kNoteFont = 16.0f;

// Strokes (pixels) and the target's dash pattern.
constexpr float kCurveStroke = 2.2f, kGlowStroke = 6.0f, kDashStroke = 2.0f, kSwatchStroke = 2.5f;
// Lengths alternate between drawn and skipped, so the count must stay even.
const float kDash[] = {6.0f, 5.0f};

// Alphas over the dark background.
constexpr float kGridAlpha = 0.08f, kLabelAlpha = 0.45f, kTextAlpha = 0.7f, kHintAlpha = 0.55f,
                kFooterAlpha = 0.35f, kEdgeAlpha = 0.06f, kBandAlpha = 0.035f, kFillAlpha = 0.16f,
                kGlowAlpha = 0.25f;

const juce::String kArrow = juce::String::fromUTF8("\xe2\x86\x92");    // U+2192
const juce::String kDashChar = juce::String::fromUTF8("\xe2\x80\x93"); // U+2013, for ranges

const juce::Colour kBeforeColour = qm::kOrange.withAlpha(0.85f);
const juce::Colour kAfterColour = qm::kCyan;
const juce::Colour kTargetColour = qm::kCream.withAlpha(0.8f);

/** A spectrum shifted so its mean over the deviation bands meets the target's. */
void aligned(const float (&level)[velmar::kNumBands], const float (&target)[velmar::kNumBands],
             float (&out)[velmar::kNumBands])
{
    // The offset comes from the deviation bands alone but is taken off every band, so the curve
    // keeps its shape. A level averaging 6 dB above the target there is lowered by 6 dB
    // throughout.
    const auto offset = static_cast<float>(meanOffsetDb(level, target));
    for (int k = 0; k < velmar::kNumBands; ++k)
        out[k] = level[k] - offset;
}

juce::String hzLabel(float hz)
{
    return hz >= kKilo ? juce::String(hz / kKilo) + "k" : juce::String(juce::roundToInt(hz));
}

// Maps frequency and level to pixels inside a rectangle. The range must have high above low,
// because y() divides by their difference; both callers ensure this before constructing one.
class Plot
{
public:
    Plot(juce::Rectangle<float> area, float lowDb, float highDb) : bounds(area), low(lowDb), high(highDb) {}

    float x(double hz) const
    {
        // Equal frequency ratios take equal widths. kLowHz lands on the left edge and kHighHz on
        // the right; 1 kHz falls exactly in the middle, since log(20) / log(400) = 0.5.
        return bounds.getX()
               + bounds.getWidth() * static_cast<float>(std::log(hz / kLowHz) / std::log(kHighHz / kLowHz));
    }
    // Pixel rows grow downwards, so low sits on the bottom edge and high on the top one. Values
    // outside the range are not clamped here; curve() does that itself.
    float y(float db) const { return bounds.getBottom() - bounds.getHeight() * (db - low) / (high - low); }

    juce::Path curve(const float (&db)[velmar::kNumBands]) const
    {
        juce::Path path;
        for (int k = 0; k < velmar::kNumBands; ++k)
        {
            // Clamping makes a band outside the range run along the plot's edge instead of leaving
            // the panel. This matters because rangeFor() can cut off very low bands.
            const juce::Point<float> p(x(velmar::bandCentreHz(k)), y(juce::jlimit(low, high, db[k])));
            if (k == 0)
                path.startNewSubPath(p);
            else
                path.lineTo(p);
        }
        // The path is left open so that it can be stroked as a line; drawVoice() closes a copy of
        // it for the fill.
        return path;
    }

    // Labels are drawn outside the bounds, below and to the left, so the caller must first set
    // aside kAxisHeight and kAxisWidth around the plot.
    void grid(juce::Graphics& g) const
    {
        g.setFont(qm::font(kLabelFont));
        for (float hz : kGridHz)
        {
            g.setColour(qm::kCream.withAlpha(kGridAlpha));
            g.drawVerticalLine(juce::roundToInt(x(hz)), bounds.getY(), bounds.getBottom());
            g.setColour(qm::kCream.withAlpha(kLabelAlpha));
            g.drawText(hzLabel(hz),
                       juce::Rectangle<float>(x(hz) - kLabelWidth / 2, bounds.getBottom() + kLabelGap, kLabelWidth,
                                              kLabelHeight),
                       juce::Justification::centred);
        }
        // The half step of slack keeps the top line in despite float rounding, without adding
        // another: for -20 to 20 the limit is 25, so 20 is drawn and 30 is not.
        for (float db = low; db <= high + kDbStep / 2; db += kDbStep)
        {
            g.setColour(qm::kCream.withAlpha(kGridAlpha));
            g.drawHorizontalLine(juce::roundToInt(y(db)), bounds.getX(), bounds.getRight());
            g.setColour(qm::kCream.withAlpha(kLabelAlpha));
            g.drawText(juce::String(juce::roundToInt(db)),
                       juce::Rectangle<float>(bounds.getX() - kAxisWidth, y(db) - kLabelHeight / 2,
                                              kAxisWidth - 2 * kLabelGap, kLabelHeight),
                       juce::Justification::centredRight);
        }
    }

    juce::Rectangle<float> bounds;
    float low, high;
};

/** The dB range that holds every band of the three curves, on the grid, at least kMinSpanDb. */
void rangeFor(const float (&a)[velmar::kNumBands], const float (&b)[velmar::kNumBands],
              const float (&c)[velmar::kNumBands], float& low, float& high)
{
    // Starts inside out, so the first value read replaces both ends.
    low = 1e9f;
    high = -1e9f;
    // Pointers to whole arrays keep the band count in the type, which lets the inner loop range
    // over each curve.
    for (const auto* curve : {&a, &b, &c})
        for (float v : *curve)
        {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    // Rounding outwards puts both ends on grid lines. Levels from -3 to 14 give -10 to 20; that
    // spans only 30 dB, so the low end then drops to -20 and the top stays put.
    low = kDbStep * std::floor(low / kDbStep);
    high = kDbStep * std::ceil(high / kDbStep);
    if (high - low < kMinSpanDb)
        low = high - kMinSpanDb;
    // Caps the span at 80 dB, measured from the top. With a band at -95 and a peak of 14 the range
    // would be -100 to 20; it becomes -60 to 20, and Plot::curve() holds the band at the bottom
    // edge.
    low = std::max(low, high - 2.0f * kMinSpanDb); // a dead band must not squash the rest
}

/** Fills the target's dash pattern along a path, in the current colour. */
void fillDashed(juce::Graphics& g, const juce::Path& path)
{
    juce::Path dashes;
    // The result is the outline of the dashes, already kDashStroke wide, which is why it is filled
    // rather than stroked.
    juce::PathStrokeType(kDashStroke).createDashedStroke(dashes, path, kDash, static_cast<int>(std::size(kDash)));
    g.fillPath(dashes);
}

// Draws a swatch and its text centred on y, then moves x past them, so successive calls with the
// same x lay out a row from left to right.
void legendEntry(juce::Graphics& g, float& x, float y, juce::Colour colour, bool dashed, const juce::String& text)
{
    juce::Path line;
    line.startNewSubPath(x, y);
    line.lineTo(x + kSwatch, y);
    g.setColour(colour);
    if (dashed)
        fillDashed(g, line);
    else
        g.strokePath(line, juce::PathStrokeType(kSwatchStroke));
    // Measured in the font the text is drawn with. The box gets one extra pixel so that rounding
    // does not shorten the text, and the same width sets where the next entry starts.
    const float textWidth = qm::font(kSmallFont).getStringWidthFloat(text);
    g.setColour(qm::kCream.withAlpha(kTextAlpha));
    g.setFont(qm::font(kSmallFont));
    g.drawText(text, juce::Rectangle<float>(x + kSwatch + kLegendGap, y - kSmallFont, textWidth + 1, 2 * kSmallFont),
               juce::Justification::centredLeft);
    x += kSwatch + kLegendGap + textWidth + kLegendSpacing;
}

/** The title bar; the caller adds the legend at legendX(). */
void drawTitle(juce::Graphics& g, const juce::String& subtitle, const juce::String& hint)
{
    g.setColour(qm::kCream);
    // Title and subtitle share a baseline row; the hint sits on the row under them.
    const float titleWidth = qm::font(kTitleFont, true).getStringWidthFloat("Velmar");
    // The row spans y 10 to 36, which puts the hint at 40 to 54, inside the 64-pixel title bar.
    auto row = juce::Rectangle<float>(kMargin, kPanelPadY, kWidth - 2 * kMargin, kTitleFont + kLabelGap);
    g.setColour(qm::kCream);
    g.setFont(qm::font(kTitleFont, true));
    g.drawText("Velmar", row.removeFromLeft(titleWidth + kGap), juce::Justification::bottomLeft);
    g.setColour(qm::kCyan);
    g.setFont(qm::font(kSubtitleFont));
    g.drawText(subtitle, row, juce::Justification::bottomLeft);
    g.setColour(qm::kCream.withAlpha(kHintAlpha));
    g.setFont(qm::font(kSmallFont));
    // Half the page width ends the hint at x = 504, clear of the legend, which starts at 960 - 330
    // = 630.
    g.drawText(hint, juce::Rectangle<float>(kMargin, row.getBottom() + kLabelGap, kWidth / 2.0f, kLabelHeight),
               juce::Justification::centredLeft);
}

void drawSpectraTitle(juce::Graphics& g)
{
    drawTitle(g, "long-term voice spectra",
              "third-octave levels aligned to each voice's target over 160 Hz " + kDashChar + " 8 kHz");
    // The legend has a fixed start and grows to the right, so longer or additional entries need a
    // larger kLegendWidth to stay on the page.
    float x = static_cast<float>(kWidth) - kLegendWidth;
    legendEntry(g, x, kLegendY, kBeforeColour, false, "before");
    legendEntry(g, x, kLegendY, kAfterColour, false, "after EQ");
    legendEntry(g, x, kLegendY, kTargetColour, true, "target");
}

void drawPanel(juce::Graphics& g, juce::Rectangle<float> panel)
{
    g.setColour(qm::kPanel);
    g.fillRoundedRectangle(panel, kCorner);
    g.setColour(qm::kCream.withAlpha(kEdgeAlpha));
    g.drawRoundedRectangle(panel.reduced(0.5f), kCorner, 1.0f); // a hairline on the pixel grid
}

void drawFooter(juce::Graphics& g, int height)
{
    g.setColour(qm::kCream.withAlpha(kFooterAlpha));
    g.setFont(qm::font(kLabelFont));
    g.drawText("QM Velmar " + kDashChar + " velmar-render",
               juce::Rectangle<float>(0.0f, static_cast<float>(height - kFooterHeight), kWidth - kMargin,
                                      static_cast<float>(kFooterHeight) - kMargin / 3),
               juce::Justification::centredRight);
}

/** A page of the given height in the dark background. */
juce::Image page(int height)
{
    juce::Image image(juce::Image::ARGB, kWidth, height, true);
    // The temporary graphics context ends with this statement, so the background is finished
    // before the caller opens its own context on the image.
    juce::Graphics(image).fillAll(qm::kBg);
    return image;
}

// Cuts the panel into header, axis margins and plot, then paints from back to front: band tint,
// grid, fill, target, before, glow, after. Changing that order changes which curve stays visible
// where they cross.
void drawVoice(juce::Graphics& g, juce::Rectangle<float> panel, const VoiceSummary& voice)
{
    drawPanel(g, panel);

    auto inner = panel.reduced(kPanelPadX, kPanelPadY);
    auto header = inner.removeFromTop(kHeaderHeight);
    g.setColour(qm::kCream);
    g.setFont(qm::font(kNameFont, true));
    g.drawText(voice.name, header.removeFromLeft(kNameWidth), juce::Justification::centredLeft);

    // A pitch of zero or below is shown as a dash instead of a figure.
    const juce::String pitch = voice.pitchHz > 0.0f ? juce::String(juce::roundToInt(voice.pitchHz)) + " Hz" : "-";
    const juce::String facts = "pitch " + pitch + "   " + juce::String(voice.frames) + " frames   deviation "
                               + juce::String(voice.deviationBefore, 1) + " dB  ";
    const juce::String result = kArrow + " " + juce::String(voice.deviationAfter, 1) + " dB";
    // The facts and the result read as one phrase but differ in colour and font. The result is
    // measured and cut from the right first, leaving the facts to end where it begins.
    const float resultWidth = qm::font(kResultFont, true).getStringWidthFloat(result) + 1;
    g.setColour(kAfterColour);
    g.setFont(qm::font(kResultFont, true));
    g.drawText(result, header.removeFromRight(resultWidth), juce::Justification::centredRight);
    g.setColour(qm::kCream.withAlpha(kTextAlpha));
    g.setFont(qm::font(kFactsFont));
    g.drawText(facts, header, juce::Justification::centredRight);

    float before[velmar::kNumBands], after[velmar::kNumBands];
    // Each curve gets its own offset, so an overall level change between before and after does not
    // show. The target is not shifted, so the dB axis reads in its levels.
    aligned(voice.before, voice.target, before);
    aligned(voice.after, voice.target, after);
    float low, high;
    rangeFor(before, after, voice.target, low, high);

    // Only 28 pixels are removed, because the panel's 16-pixel padding supplies the rest of the
    // 44-pixel axis; the dB labels start at the panel's left edge.
    inner.removeFromLeft(kAxisWidth - kPanelPadX);
    inner.removeFromBottom(kAxisHeight);
    const Plot plot(inner, low, high);

    // The bands the deviation is measured over.
    const float from = plot.x(velmar::bandCentreHz(kFirstDeviationBand));
    // The tint runs from the centre of the first deviation band to the centre of the last, not to
    // their outer edges.
    const float to = plot.x(velmar::bandCentreHz(kLastDeviationBand));
    g.setColour(qm::kCyan.withAlpha(kBandAlpha));
    g.fillRect(juce::Rectangle<float>(from, inner.getY(), to - from, inner.getHeight()));
    plot.grid(g);

    const juce::Path afterPath = plot.curve(after);
    juce::Path fill(afterPath);
    // The curve ends at the highest band, so the outline goes down on the right first and then
    // back along the bottom. The other order would make it cross itself.
    fill.lineTo(plot.x(velmar::bandCentreHz(velmar::kNumBands - 1)), inner.getBottom());
    fill.lineTo(plot.x(velmar::bandCentreHz(0)), inner.getBottom());
    fill.closeSubPath();
    g.setGradientFill(juce::ColourGradient(qm::kCyan.withAlpha(kFillAlpha), 0.0f, inner.getY(),
                                           qm::kCyan.withAlpha(0.0f), 0.0f, inner.getBottom(), false));
    g.fillPath(fill);

    const juce::PathStrokeType stroke(kCurveStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour(kTargetColour);
    fillDashed(g, plot.curve(voice.target));
    g.setColour(kBeforeColour);
    g.strokePath(plot.curve(before), stroke);
    g.setColour(kAfterColour.withAlpha(kGlowAlpha));
    g.strokePath(afterPath, juce::PathStrokeType(kGlowStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(kAfterColour);
    g.strokePath(afterPath, stroke);
}
} // namespace

juce::Image drawSpectra(const std::vector<VoiceSummary>& voices)
{
    // Collected before drawing because the page height depends on the count. The pointers refer
    // into the caller's vector, which outlives them.
    std::vector<const VoiceSummary*> learned;
    for (const auto& voice : voices)
        if (voice.learned())
            learned.push_back(&voice);
    // At least one panel is reserved, since the note for an empty result needs a place; that page
    // is 408 pixels high.
    const int panels = std::max<int>(1, static_cast<int>(learned.size()));
    const int height = kTitleHeight + panels * (kPanelHeight + kGap) + kFooterHeight;

    auto image = page(height);
    juce::Graphics g(image);
    drawSpectraTitle(g);

    auto area = juce::Rectangle<float>(0.0f, static_cast<float>(kTitleHeight), static_cast<float>(kWidth),
                                       static_cast<float>(height - kTitleHeight - kFooterHeight))
                    .reduced(static_cast<float>(kGap), 0.0f);
    for (const auto* voice : learned)
    {
        drawVoice(g, area.removeFromTop(static_cast<float>(kPanelHeight)), *voice);
        area.removeFromTop(static_cast<float>(kGap));
    }
    if (learned.empty())
    {
        const auto panel = area.removeFromTop(static_cast<float>(kPanelHeight));
        drawPanel(g, panel);
        g.setColour(qm::kCream.withAlpha(kTextAlpha));
        g.setFont(qm::font(kNoteFont));
        g.drawText("No voice was learned: no talker dominated long enough.", panel, juce::Justification::centred);
    }

    drawFooter(g, height);
    return image;
}

juce::Image drawComparison(const EarlyComparison& comparison)
{
    const int height = kTitleHeight + kPanelHeight + kGap + kFooterHeight;
    auto image = page(height);
    juce::Graphics g(image);
    drawTitle(g, "early deviation from the target",
              "each talker's first " + secondsText(comparison.earlySeconds) + " s of speech, 160 Hz " + kDashChar
                  + " 8 kHz, lower is closer");
    // Indexed by report for both legend and bars, so it needs a colour for each of
    // kComparedReports.
    const juce::Colour colours[] = {kBeforeColour, kAfterColour};
    float x = static_cast<float>(kWidth) - kLegendWidth;
    for (int r = 0; r < RenderOptions::kComparedReports; ++r)
        legendEntry(g, x, kLegendY, colours[r], false, comparison.labels[r]);

    const auto panel = juce::Rectangle<float>(static_cast<float>(kGap), static_cast<float>(kTitleHeight),
                                              static_cast<float>(kWidth - 2 * kGap), static_cast<float>(kPanelHeight));
    drawPanel(g, panel);
    auto inner = panel.reduced(kPanelPadX, kPanelPadY);
    inner.removeFromTop(kLabelHeight + kLabelGap); // room for the tallest bar's figure
    // Only the strip's y and height are used later; the names take their x from the talker groups.
    auto names = inner.removeFromBottom(kAxisHeight);
    inner.removeFromLeft(kAxisWidth - kPanelPadX);

    float highest = 0.0f;
    for (const auto& talker : comparison.talkers)
        for (double db : talker.deviationDb)
            highest = std::max(highest, static_cast<float>(db));
    // Rounded up to a whole grid step, and at least one step, so the scale is never empty: 12.3
    // gives 20, while no talkers or all zeros give 10.
    const Plot scale(inner, 0.0f, std::max(kDbStep, kDbStep * std::ceil(highest / kDbStep)));
    // Lines fall every 5 dB. These multiples are exact in float, so the top line is reached
    // without slack.
    for (float db = 0.0f; db <= scale.high; db += kDbStep / 2)
    {
        g.setColour(qm::kCream.withAlpha(kGridAlpha));
        g.drawHorizontalLine(juce::roundToInt(scale.y(db)), inner.getX(), inner.getRight());
        g.setColour(qm::kCream.withAlpha(kLabelAlpha));
        g.setFont(qm::font(kLabelFont));
        g.drawText(juce::String(juce::roundToInt(db)) + " dB",
                   juce::Rectangle<float>(inner.getX() - kAxisWidth, scale.y(db) - kLabelHeight / 2,
                                          kAxisWidth - kLabelGap, kLabelHeight),
                   juce::Justification::centredRight);
    }

    // Per talker a group: two bars side by side, a gap of one bar on each side.
    const float group = inner.getWidth() / static_cast<float>(std::max<size_t>(1, comparison.talkers.size()));
    // With two reports a group has four slots. For two talkers the plot is 868 wide, a group 434
    // and a slot 108.5, so the bars start 108.5 and 217 from the group's left edge.
    const float bar = group / (RenderOptions::kComparedReports + 2);
    for (size_t t = 0; t < comparison.talkers.size(); ++t)
    {
        const auto& talker = comparison.talkers[t];
        const float left = inner.getX() + group * static_cast<float>(t);
        for (int r = 0; r < RenderOptions::kComparedReports; ++r)
        {
            // The scale starts at 0 dB, so bar height is proportional to deviation; a value of 0
            // leaves no bar, just its figure above the baseline.
            const float top = scale.y(static_cast<float>(talker.deviationDb[r]));
            const auto column = juce::Rectangle<float>(left + bar * static_cast<float>(r + 1), top, bar - kLabelGap,
                                                       inner.getBottom() - top);
            g.setColour(colours[r]);
            g.fillRect(column);
            g.setColour(qm::kCream.withAlpha(kTextAlpha));
            g.setFont(qm::font(kSmallFont, true));
            // Reuses the bar's x and width, so the figure stays centred over it; for a bar
            // reaching the scale's top it fills the strip reserved above the plot.
            g.drawText(juce::String(talker.deviationDb[r], 1), column.withY(top - kLabelHeight - kLabelGap)
                                                                   .withHeight(kLabelHeight),
                       juce::Justification::centred);
        }
        g.setColour(qm::kCream);
        g.setFont(qm::font(kFactsFont, true));
        // Centred over the whole group, including the empty slots, which puts the name under the
        // middle of its bars.
        g.drawText(talker.name, juce::Rectangle<float>(left, names.getY(), group, names.getHeight()),
                   juce::Justification::centred);
    }
    drawFooter(g, height);
    return image;
}
} // namespace velmartools
