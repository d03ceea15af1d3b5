// qm::Editor painting and the neon backdrop: snapshots rendered to PNG in
// build/test-artefacts, and pixel probes on them.
#include "framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using qmtest::argb;
using qmtest::Panel;
using qmtest::snapshot;

namespace
{
const juce::StringArray kStrip{"!bypass", "group", "amount", "tol", "speed", "boost", "cut", "reset"};

/** Bounding box of the pixels inside area that differ from the background. */
juce::Rectangle<int> contentBox(const juce::Image& image, juce::Rectangle<int> area)
{
    int x0 = area.getRight(), y0 = area.getBottom(), x1 = area.getX() - 1, y1 = area.getY() - 1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (argb(image, x, y) != qm::kBg.getARGB())
            {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    return x1 < x0 ? juce::Rectangle<int>() : juce::Rectangle<int>(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

/** The point on a knob's value track at a proportion of its travel. */
juce::Point<int> trackPoint(qm::Editor::Control& control, float proportion, float radiusOffset = 0.0f)
{
    auto& slider = *control.slider;
    const auto area = (slider.getLookAndFeel().getSliderLayout(slider).sliderBounds + slider.getPosition())
                          .toFloat()
                          .reduced(6.0f);
    const float r = std::min(area.getWidth(), area.getHeight()) / 2.0f - 3.0f + radiusOffset;
    const auto rotary = slider.getRotaryParameters();
    const float angle = rotary.startAngleRadians + proportion * (rotary.endAngleRadians - rotary.startAngleRadians);
    return {juce::roundToInt(area.getCentreX() + r * std::sin(angle)),
            juce::roundToInt(area.getCentreY() - r * std::cos(angle))};
}

bool isOrangeish(juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() > 90 && c.getGreen() < 200 && c.getBlue() < 120;
}

bool isCyan(juce::Colour c)
{
    return c.getARGB() == qm::kCyan.getARGB();
}
} // namespace

TEST(EditorPaint, PlainPanelLogoArcsAndNoBackdrop)
{
    Panel panel(kStrip, "Velvet");
    auto& e = *panel.editor;
    panel.processor.set("tol", 25.0f);
    panel.meterInput = 9.0f;
    e.timerCallback();
    const auto image = snapshot(e, "panel-plain");
    ASSERT_EQ(image.getWidth(), 988);
    ASSERT_EQ(image.getHeight(), 220);

    // The 360 x 360 logo (a square filled to its edges) is drawn 166 pixels square with its
    // top-left corner at (12, 27).
    EXPECT_EQ(contentBox(image, {0, 0, 190, 220}), juce::Rectangle<int>(12, 27, 166, 166))
        << contentBox(image, {0, 0, 190, 220}).toString();

    // No backdrop: plain background around the logo.
    EXPECT_EQ(argb(image, 5, 5), qm::kBg.getARGB());
    EXPECT_EQ(argb(image, 5, 210), qm::kBg.getARGB());
    EXPECT_EQ(argb(image, 600, 215), qm::kBg.getARGB());

    // Cyan value arcs: amount at its maximum is cyan at the end of its travel, tol at 25 % is
    // cyan near its start and track-grey beyond its value.
    EXPECT_TRUE(isCyan(image.getPixelAt(trackPoint(panel.control("amount"), 0.5f).x,
                                        trackPoint(panel.control("amount"), 0.5f).y)));
    const auto tolStart = trackPoint(panel.control("tol"), 0.12f);
    const auto tolEnd = trackPoint(panel.control("tol"), 0.8f);
    EXPECT_TRUE(isCyan(image.getPixelAt(tolStart.x, tolStart.y)));
    EXPECT_EQ(argb(image, tolEnd.x, tolEnd.y), 0xff464a54u);

    // Main meter: 9 of 18 fills the upper half of the bar (it hangs from the top).
    EXPECT_TRUE(isCyan(image.getPixelAt(953, 66 + 30)));
    EXPECT_EQ(argb(image, 953, 66 + 100), qm::kPanel.getARGB());

    // Title in cyan in the header.
    bool titleCyan = false;
    for (int x = 198; x < 280 && !titleCyan; ++x)
        for (int y = 10; y < 34 && !titleCyan; ++y)
            titleCyan = isCyan(image.getPixelAt(x, y));
    EXPECT_TRUE(titleCyan);
    EXPECT_EQ(e.shownLatency, 0);
}

TEST(EditorPaint, LatencyReadout)
{
    EXPECT_EQ(qm::Editor::latencyText(0, 44100.0), "ZERO LATENCY");
    EXPECT_EQ(qm::Editor::latencyText(-5, 44100.0), "ZERO LATENCY");
    EXPECT_EQ(qm::Editor::latencyText(256, 44100.0), "LATENCY 5.8 ms");
    EXPECT_EQ(qm::Editor::latencyText(1024, 44100.0), "LATENCY 23 ms");
    EXPECT_EQ(qm::Editor::latencyText(64, 0.0), "LATENCY 0.0 ms");

    Panel panel(kStrip);
    panel.processor.setLatencySamples(256);
    snapshot(*panel.editor, "panel-latency");
    EXPECT_EQ(panel.editor->shownLatency, 256);
}

TEST(EditorPaint, NeonBackdropOnlyWithQmNeon)
{
    ::setenv("QM_NEON", "", 1);
    Panel neon(kStrip, "Velvet");
    ::unsetenv("QM_NEON");
    Panel plain(kStrip, "Velvet");
    ASSERT_TRUE(neon.editor->backdrop);
    ASSERT_FALSE(plain.editor->backdrop);

    const auto a = snapshot(*neon.editor, "panel-neon");
    const auto b = snapshot(*plain.editor, "panel-plain-2");
    ASSERT_TRUE(neon.editor->backdropCache.isValid());
    EXPECT_EQ(neon.editor->backdropCache.getWidth(), 2 * 988);
    EXPECT_EQ(neon.editor->backdropCache.getHeight(), 2 * 220);

    // The glows and line bundles lie behind the panel: many background pixels change, and
    // the bottom rows fade back into the plain background.
    int changed = 0;
    for (int y = 0; y < 220; y += 4)
        for (int x = 0; x < 988; x += 4)
            changed += argb(a, x, y) != argb(b, x, y) ? 1 : 0;
    EXPECT_GT(changed, 2000);
    EXPECT_NE(argb(a, 960, 8), qm::kBg.getARGB());
    EXPECT_NE(argb(a, 700, 20), qm::kBg.getARGB());
    EXPECT_EQ(argb(b, 960, 8), qm::kBg.getARGB());
    EXPECT_EQ(argb(b, 700, 20), qm::kBg.getARGB());

    // Same size: the cached rendering is reused; a new size renders it again, once.
    const auto* pixels = neon.editor->backdropCache.getPixelData();
    snapshot(*neon.editor, "panel-neon-again");
    EXPECT_EQ(neon.editor->backdropCache.getPixelData(), pixels);
    neon.editor->setSize(988, 308);
    snapshot(*neon.editor, "panel-neon-taller");
    EXPECT_EQ(neon.editor->backdropCache.getHeight(), 2 * 308);
    const auto* taller = neon.editor->backdropCache.getPixelData();
    snapshot(*neon.editor, "panel-neon-taller");
    EXPECT_EQ(neon.editor->backdropCache.getPixelData(), taller);

    // setNeonBackdrop drops the cache.
    neon.editor->setNeonBackdrop(true);
    EXPECT_FALSE(neon.editor->backdropCache.isValid());
    snapshot(*neon.editor, "panel-neon-vivid");
    EXPECT_TRUE(neon.editor->backdropCache.isValid());
}

TEST(EditorPaint, BipolarMainMeter)
{
    Panel panel(kStrip);
    auto& e = *panel.editor;
    e.mainMeter.range = [] { return 12.0f; };
    panel.meterInput = -6.0f;
    e.timerCallback();
    const auto image = snapshot(e, "panel-bipolar");
    // Bar (942, 66, 22, 128): centre at y 130; -6 of 12 fills 32 pixels below it in orange.
    EXPECT_EQ(argb(image, 953, 140), qm::kOrange.getARGB());
    EXPECT_EQ(argb(image, 953, 100), qm::kPanel.getARGB());
    EXPECT_EQ(argb(image, 953, 175), qm::kPanel.getARGB());
    EXPECT_EQ(argb(image, 939, 130), qm::kCream.getARGB()); // the centre line overhangs by 5

    panel.meterInput = 12.0f;
    e.timerCallback();
    const auto up = snapshot(e, "panel-bipolar-up");
    EXPECT_TRUE(isCyan(up.getPixelAt(953, 70)));
}

TEST(EditorPaint, ClientMetersAndKnobOverlays)
{
    // Two empty cells at the right leave room for the client meters beside the main meter.
    Panel panel({"!bypass", "#Dynamics", "[amount", "reset", "~duck]", "tol", "boost", "_", "_"}, "Velvet");
    auto& e = *panel.editor;
    panel.processor.set("amount", 40.0f);
    panel.processor.set("tol", 40.0f);
    panel.meterInput = 6.0f;
    e.mainMeter.tickStep = 6.0f;
    e.mainMeter.secondary = [] { return 12.0f; };

    qm::Editor::Meter gate;
    gate.name = "Gate";
    gate.value = [] { return -20.0f; };
    gate.low = -60.0f;
    gate.high = 0.0f;
    gate.marker = [] { return -30.0f; };
    gate.setter = [](float) {};
    gate.range = [] { return juce::Range<float>(-40.0f, -25.0f); };
    gate.rangeLabel = "ON";
    gate.tickStep = 20.0f;
    e.meters.push_back(gate);

    qm::Editor::Meter gr;
    gr.name = "GR";
    gr.value = [] { return 4.0f; };
    gr.low = 0.0f;
    gr.high = 12.0f;
    gr.fromTop = true;
    gr.alert = [] { return true; };
    gr.text = [] { return juce::String("-4.0\nReduce"); };
    e.meters.push_back(gr);

    e.knobLevels.push_back({"tol", [] { return 0.8f; }});
    e.knobThresholds.push_back({"amount", [] { return 70.0f; }});
    e.knobMeters.push_back({"boost", [] { return 6.0f; }, 12.0f});
    e.resized();
    e.timerCallback();
    const auto image = snapshot(e, "panel-overlays");

    // KnobMeter: orange from the end of travel back over half of it, panel-grey before.
    const auto meterEnd = trackPoint(panel.control("boost"), 0.9f, 6.5f);
    const auto meterStart = trackPoint(panel.control("boost"), 0.1f, 6.5f);
    EXPECT_TRUE(isOrangeish(image.getPixelAt(meterEnd.x, meterEnd.y)));
    EXPECT_EQ(argb(image, meterStart.x, meterStart.y), 0xff303540u);

    // KnobThreshold: the level 70 lies above the knob's 40, so the outer ring is orange between
    // and cream below the knob's value.
    EXPECT_TRUE(isOrangeish(image.getPixelAt(trackPoint(panel.control("amount"), 0.55f, 6.5f).x,
                                             trackPoint(panel.control("amount"), 0.55f, 6.5f).y)));
    const auto below = image.getPixelAt(trackPoint(panel.control("amount"), 0.2f, 6.5f).x,
                                        trackPoint(panel.control("amount"), 0.2f, 6.5f).y);
    EXPECT_GT(below.getBlue(), 120);

    // KnobLevel: 0.8 from the end overlaps tol's 40 % value: orange on the overlap, cream beyond.
    const auto overlap = trackPoint(panel.control("tol"), 0.3f);
    EXPECT_TRUE(isOrangeish(image.getPixelAt(overlap.x, overlap.y)));
    const auto beyond = trackPoint(panel.control("tol"), 0.8f);
    const auto cream = image.getPixelAt(beyond.x, beyond.y);
    EXPECT_GT(cream.getRed(), 150);
    EXPECT_GT(cream.getBlue(), 120);

    // Client meters: the alert bar is orange, the other cyan; they stand at the right edge.
    const auto grBar = e.meters[1].bounds;
    EXPECT_EQ(grBar, juce::Rectangle<int>(939, 66, 22, 128));
    EXPECT_EQ(argb(image, grBar.getCentreX(), grBar.getY() + 10), qm::kOrange.getARGB());
    const auto gateBar = e.meters[0].bounds;
    EXPECT_TRUE(isCyan(image.getPixelAt(gateBar.getCentreX(), gateBar.getBottom() - 10)));

    // The group frame is drawn: its faint outline differs from the background left of the knob.
    const auto frame = e.groupFrame(0).getBounds();
    EXPECT_NE(argb(image, juce::roundToInt(frame.getX()), juce::roundToInt(frame.getCentreY())), qm::kBg.getARGB());

    // While an overlay is active nothing of the knob overlays is drawn and the hook paints the grid.
    juce::Rectangle<int> hookArea;
    e.overlayPainter = [&hookArea](juce::Graphics& g, juce::Rectangle<int> area) {
        hookArea = area;
        g.setColour(juce::Colour(0xff202838));
        g.fillRect(area);
    };
    e.overlayActive = true;
    e.timerCallback(); // the next tick hides the knob overlays
    const auto overlay = snapshot(e, "panel-overlay-active");
    EXPECT_EQ(hookArea, e.gridArea);
    EXPECT_FALSE(isOrangeish(overlay.getPixelAt(meterEnd.x, meterEnd.y)));
}

namespace
{
/** The strip with a knob level on tol (set to 0), fed from level and ticked once at full level. */
struct KnobLevelStrip
{
    KnobLevelStrip()
    {
        panel.processor.set("tol", 0.0f);
        panel.editor->knobLevels.push_back({"tol", [this] { return level; }});
        panel.editor->timerCallback();
    }

    /** Whether a snapshot shows the level's cream arc at a proportion of tol's travel. */
    bool creamAt(float proportion, const juce::String& name)
    {
        const auto at = trackPoint(panel.control("tol"), proportion);
        const auto c = snapshot(*panel.editor, name).getPixelAt(at.x, at.y);
        return c.getRed() > 150 && c.getBlue() > 120;
    }

    Panel panel{kStrip};
    float level = 1.0f;
};
} // namespace

TEST(EditorPaint, PaintingLeavesTheKnobLevelsToTheTimer)
{
    // A knob level falls once per refresh tick, however often the panel is painted in between.
    KnobLevelStrip strip;
    strip.level = 0.0f;
    for (int paint = 0; paint < 3; ++paint)
        EXPECT_TRUE(strip.creamAt(0.1f, "panel-knob-level-held")) << paint;

    strip.panel.editor->timerCallback(); // 0.85 of the travel: the arc now starts at 0.15
    EXPECT_FALSE(strip.creamAt(0.1f, "panel-knob-level-fallen"));
    EXPECT_TRUE(strip.creamAt(0.5f, "panel-knob-level-fallen"));
}

TEST(EditorPaint, ANewLayoutKeepsTheKnobLevels)
{
    KnobLevelStrip strip;
    auto& e = *strip.panel.editor;
    e.setSize(e.getWidth() + 40, e.getHeight()); // the host resizes the panel
    strip.level = 0.0f;
    e.timerCallback(); // the level falls from where it was, to 0.85, not from nothing
    EXPECT_TRUE(strip.creamAt(0.5f, "panel-knob-level-resized"));
}

TEST(EditorPaint, AlertButtonIsOrange)
{
    Panel panel(kStrip);
    auto& e = *panel.editor;
    e.buttonStatuses.push_back({"reset", [] { return juce::String("!Busy"); }});
    for (int i = 0; i < 40; ++i)
    {
        e.timerCallback();
        if (e.buttonStatuses[0].blinkPhase == 0)
            break;
        juce::Thread::sleep(50);
    }
    ASSERT_EQ(e.buttonStatuses[0].blinkPhase, 0);
    const auto image = snapshot(e, "panel-alert");
    const auto b = panel.control("reset").button->getBounds();
    EXPECT_TRUE(isOrangeish(image.getPixelAt(b.getX() + 10, b.getCentreY()))) << image.getPixelAt(b.getX() + 10, b.getCentreY()).toString();
}

TEST(EditorPaint, GroupFrameShapes)
{
    Panel panel({"[amount", "reset", "~mode]", "[tol", "speed]", "[boost", "cut"});
    auto& e = *panel.editor;
    ASSERT_EQ(e.groups.size(), 3u);

    // Knob then buttons: full height around the knob, a 72-pixel band around the buttons.
    const auto knobAndButtons = e.groupFrame(0);
    const auto bounds = knobAndButtons.getBounds();
    EXPECT_NEAR(bounds.getX(), 193.0f, 0.01f);
    EXPECT_NEAR(bounds.getY(), 47.0f, 0.01f);
    EXPECT_NEAR(bounds.getRight(), 193.0f + 208.0f + 98.0f, 0.01f);
    EXPECT_NEAR(bounds.getBottom(), 47.0f + 132.0f, 0.01f);
    // m = 66 + 52 = 118: the band runs from 72 to 144.
    EXPECT_TRUE(knobAndButtons.contains(250.0f, 55.0f));
    EXPECT_FALSE(knobAndButtons.contains(480.0f, 60.0f));
    EXPECT_TRUE(knobAndButtons.contains(480.0f, 100.0f));
    EXPECT_FALSE(knobAndButtons.contains(480.0f, 160.0f));

    // Two knobs: a rounded rectangle.
    const auto knobs = e.groupFrame(1);
    EXPECT_EQ(knobs.getBounds(), juce::Rectangle<float>(193.0f + 312.0f, 47.0f, 104.0f + 98.0f, 132.0f));
    EXPECT_TRUE(knobs.contains(193.0f + 312.0f + 150.0f, 55.0f));

    // An unclosed group of two knobs is a rounded rectangle too.
    const auto mixed = e.groupFrame(2);
    EXPECT_TRUE(mixed.contains(193.0f + 520.0f + 150.0f, 55.0f));
    EXPECT_TRUE(e.groupFrame(7).isEmpty());
    snapshot(e, "panel-groups");
}

TEST(EditorPaint, HeadingsAndTallSlider)
{
    Panel panel({"!bypass", "#Input", "amount>gate", "|trim", "~duck", "#Output", "tol>mute", "=reset", "mode"}, "Velvet");
    panel.processor.set("gate", 1.0f);
    panel.processor.set("duck", 2.0f);
    const auto image = snapshot(*panel.editor, "panel-sections");
    // The rule under the first heading: grid y 0 + 71 in editor coordinates, one pixel high.
    EXPECT_NE(argb(image, 300, 71), qm::kBg.getARGB());
    EXPECT_EQ(argb(image, 300, 73), qm::kBg.getARGB());
}

TEST(EditorPaint, MetersLieUnderTheControlsAndTheClientOverlayBetween)
{
    // One knob column and two client meters: the left meter's bar stands inside the grid, across
    // the knob, and the right one beyond the grid.
    Panel panel({"amount"});
    auto& e = *panel.editor;
    float reading = 1.0f;
    for (const char* name : {"In", "Out"})
    {
        qm::Editor::Meter meter;
        meter.name = name;
        meter.value = [&reading] { return reading; };
        e.meters.push_back(meter);
    }
    e.timerCallback(); // lays the meters out
    const auto inGrid = e.meters[0].bounds;
    const auto beyondGrid = e.meters[1].bounds;
    ASSERT_TRUE(e.gridArea.contains(inGrid)) << inGrid.toString();
    ASSERT_FALSE(e.gridArea.intersects(beyondGrid)) << beyondGrid.toString();
    auto& slider = *panel.control("amount").slider;
    const auto knob = (slider.getLookAndFeel().getSliderLayout(slider).sliderBounds + slider.getPosition()).getCentre();
    ASSERT_TRUE(inGrid.contains(knob));
    const juce::Point<int> barFoot{inGrid.getCentreX(), inGrid.getBottom() - 4}; // below the knob's slider
    ASSERT_FALSE(slider.getBounds().contains(barFoot));

    // The knob covers the bar: its face is the same whether the bar is full or empty.
    const auto full = snapshot(e, "panel-meter-under-knob-full");
    reading = 0.0f;
    const auto empty = snapshot(e, "panel-meter-under-knob-empty");
    EXPECT_TRUE(isCyan(full.getPixelAt(barFoot.x, barFoot.y)));
    for (int dy = -8; dy <= 8; dy += 4)
        for (int dx = -8; dx <= 8; dx += 4)
            EXPECT_EQ(argb(full, knob.x + dx, knob.y + dy), argb(empty, knob.x + dx, knob.y + dy)) << dx << ", " << dy;

    // The client's overlay covers the meters in the grid and lies under the knob; the meter beyond
    // the grid still shows.
    reading = 1.0f;
    const juce::Colour wash{0xff5a2e7c};
    e.overlayPainter = [wash](juce::Graphics& g, juce::Rectangle<int> area) {
        g.setColour(wash);
        g.fillRect(area);
    };
    e.overlayActive = true;
    e.timerCallback();
    const auto covered = snapshot(e, "panel-overlay-over-meters");
    EXPECT_EQ(argb(covered, barFoot.x, barFoot.y), wash.getARGB());
    EXPECT_TRUE(isCyan(covered.getPixelAt(beyondGrid.getCentreX(), beyondGrid.getBottom() - 4)));
    EXPECT_EQ(argb(covered, knob.x, knob.y), argb(full, knob.x, knob.y));

    // The overlay's layer takes no clicks: the knob keeps its own, and the grid around it and the
    // meters stay the editor's (its overlay hook and meter drags).
    e.setVisible(true); // hit tests find only visible components
    EXPECT_EQ(e.getComponentAt(knob), &slider);
    EXPECT_EQ(e.getComponentAt(barFoot), &e);
    EXPECT_EQ(e.getComponentAt(beyondGrid.getCentre()), &e);
}

TEST(EditorPaint, MainMeterHangsFromTheTopOrRisesFromTheBottom)
{
    // 6 of 18 fills a third of the bar, the secondary mark at 12 stands two thirds along it and the
    // first tick (every 8) four ninths along it, all counted from where the bar starts.
    for (const bool fromBottom : {false, true})
    {
        SCOPED_TRACE(fromBottom ? "from the bottom" : "from the top");
        Panel panel(kStrip);
        auto& e = *panel.editor;
        e.mainMeter.fromBottom = fromBottom;
        e.mainMeter.secondary = [] { return 12.0f; };
        e.mainMeter.tickStep = 8.0f;
        panel.meterInput = 6.0f;
        e.timerCallback();
        const auto image = snapshot(e, fromBottom ? "panel-meter-from-bottom" : "panel-meter-from-top");

        const auto bar = e.mainMeter.bar();
        const int x = bar.getCentreX();
        EXPECT_EQ(isCyan(image.getPixelAt(x, bar.getY() + 10)), !fromBottom);
        EXPECT_EQ(isCyan(image.getPixelAt(x, bar.getBottom() - 10)), fromBottom);
        EXPECT_EQ(argb(image, x, bar.getCentreY()), qm::kPanel.getARGB());

        const auto yAt = [&bar](float value, bool risingFromBottom) {
            const float along = value / 18.0f * static_cast<float>(bar.getHeight());
            return risingFromBottom ? static_cast<float>(bar.getBottom()) - along : static_cast<float>(bar.getY()) + along;
        };
        // The 2-pixel mark centred on its height covers the pixel row it starts in.
        const float markY = yAt(12.0f, fromBottom);
        EXPECT_EQ(argb(image, x, static_cast<int>(std::floor(markY))), qm::kOrange.getARGB()) << markY;
        // The tick's side mark left of the bar, 1 pixel high, stands where the bar's direction puts it.
        const int sideMarkX = bar.getX() - 3;
        EXPECT_NE(argb(image, sideMarkX, juce::roundToInt(yAt(8.0f, fromBottom) - 0.5f)), qm::kBg.getARGB());
        EXPECT_EQ(argb(image, sideMarkX, juce::roundToInt(yAt(8.0f, !fromBottom) - 0.5f)), qm::kBg.getARGB());
    }
}
