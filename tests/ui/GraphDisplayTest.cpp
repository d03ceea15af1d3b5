// The graph's display: plot and chip geometry at several sizes, the chip texts, and pixel probes
// for the curves and the chip colours that numbers alone cannot show.
#include "support/EngineAccess.h"
#include "ui/GraphTestSupport.h"

#include "engine/FilterDesign.h"
#include "qm/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>

using namespace velmar::test;

namespace
{
const juce::Colour kPanelFill = qm::kPanel.withAlpha(static_cast<juce::uint8>(0x99));

// 1 kHz is section 5 of the filter table.
constexpr int kSection1k = 5;

std::array<float, velmar::kNumFilters> peakAt1k(float db)
{
    std::array<float, velmar::kNumFilters> gains{};
    gains[kSection1k] = db;
    return gains;
}
} // namespace

struct PlotCase
{
    int width, height;
    juce::Rectangle<float> plot;
    juce::Rectangle<int> soleChip;
};

void PrintTo(const PlotCase& c, std::ostream* out)
{
    *out << c.width << " x " << c.height;
}


class GraphGeometry : public GraphFixture, public ::testing::WithParamInterface<PlotCase>
{
};

TEST_P(GraphGeometry, PlotAndSoleChipFollowTheSize)
{
    const auto& c = GetParam();
    graph.setSize(c.width, c.height);
    makeLive(processor, {.slot = 4, .name = "#4", .share = 1.0f});
    graph.timerCallback(); // the chip row reads the voices and lays its chips out

    EXPECT_EQ(graph.plot.plotArea, c.plot);
    ASSERT_EQ(chipAreas().size(), 1u);
    EXPECT_EQ(chipAreas()[0].first, 4);
    EXPECT_EQ(chipAreas()[0].second, c.soleChip);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, GraphGeometry,
    ::testing::Values(
        // The default editor: a 190 px chip (the cap) in the row at the bottom.
        PlotCase{988, 304, {48, 16, 918, 198}, {22, 246, 190, 46}},
        // Narrower than one full chip: the chip takes the whole row, min(a, 190) with a = 106.
        PlotCase{150, 304, {48, 16, 80, 198}, {22, 246, 106, 46}},
        // Short: the plot shrinks, the footer keeps its 58 px.
        PlotCase{300, 150, {48, 16, 230, 44}, {22, 92, 190, 46}},
        // Degenerate sizes draw nothing measurable but must not go negative.
        PlotCase{30, 10, {22, 16, 0, 0}, {22, 12, 0, 0}}, PlotCase{0, 0, {22, 16, 0, 0}, {22, 12, 0, 0}}));

TEST_F(GraphFixture, NoChipBeforeAnySlotIsActiveAndChipsGoWhenSlotsDo)
{
    paint();
    EXPECT_TRUE(chipAreas().empty());

    makeLive(processor, {.slot = 2, .name = "#2", .share = 1.0f});
    paint();
    EXPECT_EQ(chipAreas().size(), 1u);

    engineOf(processor).slotStatus[2].active = 0;
    paint();
    EXPECT_TRUE(chipAreas().empty());
}

TEST_F(GraphFixture, SixtyFourChipsShareTheRowInSlotOrder)
{
    for (int slot = velmar::kNumChannels - 1; slot >= 0; --slot)
        makeLive(processor, {.slot = slot, .name = "#0", .share = 1.0f / 64});
    paint();

    ASSERT_EQ(chipAreas().size(), 64u);
    const float a = kWidth - 44.0f;
    const float chipWidth = (a - 378.0f) / 64.0f; // 63 gaps of 6 px
    for (int i = 0; i < 64; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(chipAreas()[static_cast<size_t>(i)].first, i);
        EXPECT_EQ(chipAreas()[static_cast<size_t>(i)].second,
                  juce::Rectangle<float>(22.0f + i * (chipWidth + 6.0f), 246.0f, chipWidth, 46.0f).toNearestInt());
    }

    // A very wide window still caps every chip at 190 px.
    graph.setSize(20000, kHeight);
    paint();
    EXPECT_EQ(chipAreas()[1].second, juce::Rectangle<int>(22 + 196, 246, 190, 46));
}

TEST_F(GraphFixture, TheWholeBusSlotFollowsTheChannels)
{
    makeLive(processor, {.slot = velmar::kWholeBusSlot, .name = "#bus", .share = 1.0f});
    makeLive(processor, {.slot = 9, .name = "#9", .share = 0.0f});
    paint();
    ASSERT_EQ(chipAreas().size(), 2u);
    EXPECT_EQ(chipAreas()[0].first, 9);
    EXPECT_EQ(chipAreas()[1].first, velmar::kWholeBusSlot);
}

TEST(GraphChipText, NamesShowMicrophonesCountedFromOne)
{
    struct Case
    {
        int slot;
        const char* voice;
        const char* shown;
    };
    const Case cases[] = {
        {0, "#0", "Mic 1"},
        {7, "#7", "Mic 8"},
        {63, "#63", "Mic 64"},
        {3, "Anna", "Anna"},
        {3, "", ""},
        {velmar::kWholeBusSlot, "#bus", "Whole bus (no Automixer)"},
        {velmar::kWholeBusSlot, "Anna", "Whole bus (no Automixer)"},
        // Odd names from a misbehaving automixer read safely.
        {5, "#", "Mic 1"},
        {5, "#x", "Mic 1"},
        {5, "#12b", "Mic 13"},
        {5, "#99999999999999999999999999999999999999999", "Mic 1000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(velmar::VoiceChipRow::chipName(c.slot, c.voice), juce::String(c.shown)) << c.voice;
}

TEST(GraphChipText, StatusShowsLearningStateBypassAndTrigger)
{
    struct Case
    {
        float progress, pitchHz;
        bool off, trigger;
        const char* shown;
    };
    const Case cases[] = {
        {0.0f, 0.0f, false, false, "waiting for voice"},
        {-0.5f, 120.0f, false, false, "waiting for voice"},
        {0.37f, 0.0f, false, false, "learning 37 %"},
        {0.999f, 0.0f, false, false, "learning 99 %"},
        {1.0f, 0.0f, false, false, "matched"},
        {1.0f, 142.7f, false, false, "matched  -  voice 142 Hz"},
        {0.37f, 142.7f, false, false, "learning 37 %"},
        {0.37f, 0.0f, true, false, "EQ BYPASS  -  click to enable"},
        {1.0f, 142.7f, true, true, "EQ BYPASS  -  click to enable"},
        {0.37f, 0.0f, false, true, "trigger  -  learning 37 %"},
        {0.0f, 0.0f, false, true, "trigger  -  waiting for voice"},
        {1.0f, 98.2f, false, true, "trigger  -  matched  -  voice 98 Hz"},
        // Broken published values fall back quietly.
        {std::nanf(""), 0.0f, false, false, "waiting for voice"},
        {1.0f, std::nanf(""), false, false, "matched"},
        {1.0f, INFINITY, false, false, "matched  -  voice 2147483647 Hz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(velmar::VoiceChipRow::chipStatus(c.progress, c.pitchHz, c.off, c.trigger), juce::String(c.shown))
            << c.shown;
}

TEST_F(GraphFixture, AppliedCurveIsCyanAndFilledDownToZeroDb)
{
    setApplied(processor, peakAt1k(9.0f));
    const auto image = paint();

    // A few pixels beside the peak, off the 1 kHz grid line; the peak is 9 dB there to 0.1 dB.
    const int x = juce::roundToInt(xAt(1000.0)) + 3;
    const int peakRow = static_cast<int>(yAt(9.0));
    bool strokeFound = false;
    for (int y = peakRow - 2; y <= peakRow + 2; ++y)
        strokeFound = strokeFound || coloursNear(image.getPixelAt(x, y), qm::kCyan, 2);
    EXPECT_TRUE(strokeFound);

    const auto fill = composite({qm::kBg, kPanelFill, qm::kCyan.withAlpha(static_cast<juce::uint8>(0x21))});
    EXPECT_TRUE(coloursNear(image.getPixelAt(x, static_cast<int>(yAt(4.0))), fill, 2));
    // Above the curve the panel shows untouched.
    EXPECT_TRUE(coloursNear(image.getPixelAt(x, static_cast<int>(yAt(13.0))), composite({qm::kBg, kPanelFill}), 2));
}

TEST_F(GraphFixture, BrokenAppliedGainsDrawFlatInsteadOfFailing)
{
    const auto flat = paint(); // all gains 0: the curve on the 0 dB line
    struct Case
    {
        const char* what;
        int section;
        float gain;
    };
    // An infinite gain designs a section of NaN coefficients, so its response is NaN everywhere.
    const Case cases[] = {{"NaN peak", kSection1k, std::nanf("")}, {"infinite shelf", 0, INFINITY}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto gains = peakAt1k(0.0f);
        gains[static_cast<size_t>(c.section)] = c.gain;
        setApplied(processor, gains);
        const auto image = paint();
        // Pixel for pixel the flat picture: no spike, no gap, no fill away from the 0 dB line.
        int differing = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                differing += image.getPixelAt(x, y) != flat.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(GraphFixture, CurvesAreDesignedAtTheRateTheEngineWasPreparedWith)
{
    // A host may report one rate and prepare at another (or report none before preparing); the
    // filters act at the prepared rate, so that is the rate the drawn curve must show.
    struct Case
    {
        const char* what;
        double prepared, hostReports;
    };
    const Case cases[] = {{"16 kHz, host reports none", 16000.0, 0.0}, {"96 kHz, host reports 44.1", 96000.0, 44100.0}};
    std::array<float, velmar::kNumFilters> gains{};
    gains[9] = 12.0f;  // 6.3 kHz peak
    gains[10] = 6.0f;  // 10 kHz shelf
    setApplied(processor, gains);
    float raw[velmar::kNumFilters];
    std::copy(gains.begin(), gains.end(), raw);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        processor.setRateAndBufferSizeDetails(c.hostReports, 512);
        processor.prepareToPlay(c.prepared, 512);
        ASSERT_EQ(processor.getSampleRate(), c.hostReports);
        const auto image = paint();

        const velmar::DrawnCascade atPrepared(raw, c.prepared);
        const velmar::DrawnCascade atReported(raw, c.hostReports > 0.0 ? c.hostReports : 48000.0);
        const auto& plot = graph.plot.plotArea;
        // The column where the two rates' curves lie furthest apart while the curve runs flat
        // enough for the stroke's centre to mark it.
        int column = -1;
        float expectedY = 0.0f, apart = 0.0f;
        for (int x = static_cast<int>(plot.getX()) + 2; x < static_cast<int>(plot.getRight()) - 2; ++x)
        {
            auto curveY = [&](const velmar::DrawnCascade& cascade, float px) {
                const double t = (px - plot.getX()) / plot.getWidth();
                return yAt(cascade.responseDb(40.0 * std::pow(500.0, t)));
            };
            const float centre = static_cast<float>(x) + 0.5f;
            const float y = curveY(atPrepared, centre);
            const bool flatEnough = std::abs(curveY(atPrepared, centre + 1.0f) - curveY(atPrepared, centre - 1.0f)) < 1.0f;
            const float distance = std::abs(y - curveY(atReported, centre));
            if (flatEnough && distance > apart)
            {
                column = x;
                expectedY = y;
                apart = distance;
            }
        }
        ASSERT_GE(column, 0);
        ASSERT_GT(apart, 4.0f) << "the two rates must draw visibly different curves";

        // The stroke's centre in that column: opaque cyan, weighted by its green.
        double weight = 0.0, sum = 0.0;
        for (int y = static_cast<int>(plot.getY()); y < static_cast<int>(plot.getBottom()); ++y)
        {
            const auto pixel = image.getPixelAt(column, y);
            if (pixel.getGreen() > 150 && pixel.getRed() < 120)
            {
                weight += pixel.getGreen();
                sum += pixel.getGreen() * (y + 0.5);
            }
        }
        ASSERT_GT(weight, 0.0);
        EXPECT_NEAR(sum / weight, expectedY, 1.5) << "column " << column << ", the other rate " << apart << " px off";
    }
}

struct VoiceCurveCase
{
    const char* what;
    std::function<void(velmar::VelmarProcessor&)> setUp;
    float expectedDb; // where the faint curve peaks at 1 kHz; NAN: no curve
};

void PrintTo(const VoiceCurveCase& c, std::ostream* out)
{
    *out << c.what;
}


class GraphVoiceCurves : public GraphFixture, public ::testing::WithParamInterface<VoiceCurveCase>
{
protected:
    /** The brightest pixel near a level in the column beside the 1 kHz peak. */
    int brightestNear(const juce::Image& image, float db)
    {
        const int x = juce::roundToInt(xAt(1000.0)) + 3;
        const int centre = static_cast<int>(yAt(db));
        int brightest = 0;
        for (int y = centre - 2; y <= centre + 2; ++y)
            brightest = std::max(brightest, static_cast<int>(image.getPixelAt(x, y).getGreen()));
        return brightest;
    }
};

TEST_P(GraphVoiceCurves, OtherVoicesAreScaledByShareAndAmount)
{
    // A +16 dB voice at half share: +8 dB in the blend at 100 % amount.
    makeLive(processor, {.slot = 3, .name = "Anna", .share = 0.5f, .progress = 1.0f, .gains = peakAt1k(16.0f)});
    GetParam().setUp(processor);
    const auto image = paint();

    const int panelGreen = composite({qm::kBg, kPanelFill}).getGreen();
    constexpr int kFaintStep = 15; // cream at alpha 0x38 lifts the panel's green by about 40
    const float expected = GetParam().expectedDb;
    for (const float db : {8.0f, 4.0f})
    {
        SCOPED_TRACE(db);
        if (db == expected)
            EXPECT_GT(brightestNear(image, db), panelGreen + kFaintStep);
        else
            EXPECT_LT(brightestNear(image, db), panelGreen + kFaintStep);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphVoiceCurves,
    ::testing::Values(
        VoiceCurveCase{"plain", [](velmar::VelmarProcessor&) {}, 8.0f},
        VoiceCurveCase{"half amount", [](velmar::VelmarProcessor& p) { setParameter(p, "amount", 50.0f); }, 4.0f},
        VoiceCurveCase{"bypassed lies flat", [](velmar::VelmarProcessor& p) { setParameter(p, "bypass", 1.0f); }, NAN},
        VoiceCurveCase{"dominant voice is the applied curve", [](velmar::VelmarProcessor& p) { engineOf(p).dominantSlot = 3; },
                       NAN},
        VoiceCurveCase{"EQ switched off", [](velmar::VelmarProcessor& p) { engineOf(p).eqOff[3] = 1; }, NAN},
        VoiceCurveCase{"no share", [](velmar::VelmarProcessor& p) { engineOf(p).slotStatus[3].share = 0.0f; }, NAN}),
    CaseName{});

struct ChipColourCase
{
    const char* what;
    bool trigger, off, dominant;
    float share;
    std::uint8_t triggered;
    juce::Colour bar;
    bool darkText;
};

void PrintTo(const ChipColourCase& c, std::ostream* out)
{
    *out << c.what;
}


class GraphChipColours : public GraphFixture, public ::testing::WithParamInterface<ChipColourCase>
{
};

TEST_P(GraphChipColours, ShareBarShowsWhoIsTalkingAndWhoIsBypassed)
{
    const auto& c = GetParam();
    makeLive(processor, {.slot = 6, .name = "#6", .share = c.share, .progress = 0.5f});
    engineOf(processor).eqOffDefault[6] = c.trigger ? 1 : 0;
    engineOf(processor).eqOff[6] = c.off ? 1 : 0;
    engineOf(processor).dominantSlot = c.dominant ? 6 : -1;
    engineOf(processor).triggered = c.triggered;
    const auto image = paint();

    ASSERT_EQ(chipAreas().size(), 1u);
    const auto chip = chipAreas()[0].second;
    EXPECT_TRUE(coloursNear(image.getPixelAt(chip.getX() + 3, chip.getCentreY()), composite({qm::kBg, c.bar}), 2));

    // The name is dark on a lit bar and cream otherwise: measured against the bar's own green.
    const int barGreen = composite({qm::kBg, c.bar}).getGreen();
    int darkest = 255, brightest = 0;
    for (int x = chip.getX() + 9; x < chip.getX() + 60; ++x)
        for (int y = chip.getY() + 4; y < chip.getY() + 24; ++y)
        {
            const int green = image.getPixelAt(x, y).getGreen();
            darkest = std::min(darkest, green);
            brightest = std::max(brightest, green);
        }
    if (c.darkText)
        EXPECT_LT(darkest, barGreen - 80);
    else
        EXPECT_GT(brightest, barGreen + 60);
}

namespace
{
juce::Colour bar(juce::Colour colour, int alpha)
{
    return colour.withAlpha(static_cast<juce::uint8>(alpha));
}
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphChipColours,
    ::testing::Values(
        ChipColourCase{"idle", false, false, false, 0.3f, 1, bar(qm::kCyan, 0x33), false},
        ChipColourCase{"off", false, true, false, 0.3f, 1, bar(qm::kBlue, 0x59), false},
        ChipColourCase{"dominant talking", false, false, true, 0.7f, 1, bar(qm::kCyan, 0xD9), true},
        ChipColourCase{"dominant silent", false, false, true, 0.7f, 0, bar(qm::kCyan, 0x33), false},
        ChipColourCase{"dominant off", false, true, true, 0.7f, 1, bar(qm::kBlue, 0x59), false},
        ChipColourCase{"trigger above half", true, false, true, 0.7f, 0, bar(qm::kCyan, 0xD9), true},
        ChipColourCase{"trigger at half", true, false, true, 0.5f, 1, bar(qm::kCyan, 0x33), false},
        ChipColourCase{"trigger not dominant", true, false, false, 0.7f, 1, bar(qm::kCyan, 0x33), false}),
    CaseName{});

TEST(GraphTableStatus, WithoutAChannelTableTheGraphSaysWhyAndWhatToDoUntilItIsFixed)
{
    // A table folder others can write is refused: the bus is one voice, and the window says so.
    const std::string folder = std::string(std::getenv("TMPDIR")) + "/Quillmoor";
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    velmar::VelmarProcessor processor;
    velmar::VelmarGraph graph(processor);
    graph.setSize(988, 304); // as in the editor at 100 %
    graph.timerCallback();
    EXPECT_TRUE(graph.tableStatus.isVisible());
    const auto shown = graph.tableStatus.getText();
    EXPECT_TRUE(shown.contains("can be written by group or others")) << shown;
    EXPECT_TRUE(shown.contains("to fix it, run: chmod go-w '" + juce::String(folder) + "'")) << shown;
    EXPECT_FALSE(shown.containsChar('\n'));

    // Fixed, the processor's timer maps the table on its next try, within a second; the line goes.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    juce::Thread::sleep(qm::SharedFileFollower::kRetryMs + 50);
    processor.housekeeping();
    graph.timerCallback();
    EXPECT_FALSE(graph.tableStatus.isVisible()) << graph.tableStatus.getText();
    EXPECT_TRUE(processor.tableProblem().isEmpty());
}
