// The two frequency-limit handles: how they look at rest, set and highlighted, which one the
// mouse grabs, where a drag takes the limit, the host's change gestures and the double-click.
#include "ui/GraphTestSupport.h"

#include "qm/Palette.h"

using namespace velmar::test;

namespace
{
// The panel colour is translucent (0x99 of 255, about 60 %), so expected pixels are found by
// compositing it over the window background, not by comparing with qm::kPanel itself.
const juce::Colour kPanelFill = qm::kPanel.withAlpha(static_cast<juce::uint8>(0x99));

// Expected colour of a handle pixel: orange at the given alpha over the panel over the background.
// The tests use 89 for a handle at rest and 217 for one whose limit has been set.
juce::Colour handleOnPanel(int alpha)
{
    return composite({qm::kBg, kPanelFill, qm::kOrange.withAlpha(static_cast<juce::uint8>(alpha))});
}

constexpr int kGripRow = 26; // plot top 16 + 10: inside both grips, clear of every grid line
constexpr int kProbeRow = 140; // between the 0 and -6 dB lines, clear of the applied curve
} // namespace

// The label boxes are worked out from the current parameter values, so ask for them only after
// setting the limits that the painted image shows.
class GraphHandles : public GraphFixture
{
protected:
    /** The label boxes beside each handle, as the graph lays them out. */
    juce::Rectangle<int> lowLabel()
    {
        // The box starts 8 px right of the line: at 40 Hz the line is on x 48 and the box spans x
        // 56 to 126, y 19 to 32. Rounding outwards keeps partly covered edge pixels in the count.
        return juce::Rectangle<float>(xAt(parameterValue(processor, "flo")) + 8, graph.plot.plotArea.getY() + 3, 70, 13)
            .getSmallestIntegerContainer();
    }
    juce::Rectangle<int> highLabel()
    {
        // Mirror image of the low box: 78 px left of the line and 70 wide, so it ends 8 px short
        // of the line.
        return juce::Rectangle<float>(xAt(parameterValue(processor, "fhi")) - 78, graph.plot.plotArea.getY() + 3, 70, 13)
            .getSmallestIntegerContainer();
    }
};

TEST_F(GraphHandles, AtTheDefaultsBothHandlesRestFaintlyAtTheEdgesWithoutLabelOrShading)
{
    const auto image = paint();
    const auto plot = graph.plot.plotArea;

    // This probe and the next lie one pixel outside the plot, so they also show that a handle
    // resting on an edge is not cut off there.
    EXPECT_TRUE(coloursNear(image.getPixelAt(static_cast<int>(plot.getX()) - 1, kProbeRow), handleOnPanel(89), 2));
    EXPECT_TRUE(coloursNear(image.getPixelAt(static_cast<int>(plot.getRight()), kProbeRow), handleOnPanel(89), 2));
    EXPECT_TRUE(coloursNear(image.getPixelAt(static_cast<int>(plot.getX()) + 2, kGripRow), handleOnPanel(89), 2));

    // Zero orange also means that the grip itself stays out of the label box; otherwise the counts
    // in the tests below could not tell a label from a grip.
    EXPECT_EQ(orangePixels(image, lowLabel()), 0);
    EXPECT_EQ(orangePixels(image, highLabel()), 0);

    // Unshaded just inside both edges.
    const auto panel = composite({qm::kBg, kPanelFill});
    EXPECT_TRUE(coloursNear(image.getPixelAt(static_cast<int>(plot.getX()) + 20, kProbeRow), panel, 2));
    EXPECT_TRUE(coloursNear(image.getPixelAt(static_cast<int>(plot.getRight()) - 20, kProbeRow), panel, 2));
}

TEST_F(GraphHandles, SetLimitsShadeOutsideAndShowTheirValue)
{
    // Taken with both limits at their defaults, as the unshaded reference for the comparisons
    // below.
    const auto before = paint();
    setParameter(processor, "flo", 120.0f);
    setParameter(processor, "fhi", 8000.0f);
    const auto image = paint();

    // The low grip, right of the line, is at the active alpha.
    const int lowGrip = juce::roundToInt(xAt(120.0)) + 2;
    EXPECT_TRUE(coloursNear(image.getPixelAt(lowGrip, kGripRow), handleOnPanel(217), 2));

    // A pixel count shows that some text is there without depending on how the font is rendered;
    // limitText's wording has its own test.
    EXPECT_GT(orangePixels(image, lowLabel()), 20);
    EXPECT_GT(orangePixels(image, highLabel()), 20);

    // Shading is the background colour at alpha 0x8C, about 55 %, laid over the panel.
    const auto shaded = composite({qm::kBg, kPanelFill, qm::kBg.withAlpha(static_cast<juce::uint8>(0x8C))});
    // One probe on each shaded side: 20 px into the plot is about 46 Hz, below the 120 Hz limit,
    // and 12 kHz is above the 8 kHz limit.
    for (const int x : {static_cast<int>(graph.plot.plotArea.getX()) + 20, juce::roundToInt(xAt(12000.0))})
    {
        SCOPED_TRACE(x);
        EXPECT_TRUE(coloursNear(image.getPixelAt(x, kProbeRow), shaded, 2));
        EXPECT_LT(image.getPixelAt(x, kProbeRow).getBrightness(), before.getPixelAt(x, kProbeRow).getBrightness());
    }
    // Between the limits nothing is shaded.
    const int inside = juce::roundToInt(xAt(1500.0));
    // Exact equality, with no colour tolerance: setting the limits must leave this pixel exactly
    // as it was.
    EXPECT_EQ(image.getPixelAt(inside, kProbeRow), before.getPixelAt(inside, kProbeRow));
}

TEST_F(GraphHandles, HighlightedHandleIsOpaqueAndLabelledEvenAtItsDefault)
{
    // Handle 0 is the low one, 1 the high one and -1 none. The fields are set directly, so this
    // test covers the drawing alone and not the mouse handling.
    graph.plot.hoverHandle = 0;
    auto image = paint();
    EXPECT_TRUE(coloursNear(image.getPixelAt(static_cast<int>(graph.plot.plotArea.getX()) + 2, kGripRow), qm::kOrange, 2));
    EXPECT_GT(orangePixels(image, lowLabel()), 20);
    EXPECT_EQ(orangePixels(image, highLabel()), 0);

    // Hover is cleared first, so the highlight below can come only from the drag.
    graph.plot.hoverHandle = -1;
    graph.plot.dragHandle = 1;
    image = paint();
    // The high grip lies left of its line, inside the plot, mirroring the low one.
    EXPECT_TRUE(
        coloursNear(image.getPixelAt(static_cast<int>(graph.plot.plotArea.getRight()) - 2, kGripRow), qm::kOrange, 2));
    EXPECT_GT(orangePixels(image, highLabel()), 20);
    EXPECT_EQ(orangePixels(image, lowLabel()), 0);
}

TEST(GraphLimitText, HertzBelowOneKilohertzKilohertzAbove)
{
    EXPECT_EQ(velmar::GraphPlot::limitText(120.0f), "120 Hz");
    EXPECT_EQ(velmar::GraphPlot::limitText(40.0f), "40 Hz");
    EXPECT_EQ(velmar::GraphPlot::limitText(999.4f), "999 Hz");
    EXPECT_EQ(velmar::GraphPlot::limitText(1000.0f), "1.0 k");
    EXPECT_EQ(velmar::GraphPlot::limitText(8000.0f), "8.0 k");
    EXPECT_EQ(velmar::GraphPlot::limitText(12340.0f), "12.3 k");
    EXPECT_EQ(velmar::GraphPlot::limitText(20000.0f), "20.0 k");
}

// One press on the plot and the handle it must grab, with -1 for a miss.
struct HitCase
{
    const char* what;
    juce::Point<float> position;
    int handle;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const HitCase& c, std::ostream* out)
{
    *out << c.what;
}


// A plot 16 px wide (graph 86 px wide) puts the low handle at its default on x 48 and the high
// one at its default on x 64, exactly: both positions are the plot's edges.
class GraphHandleHits : public GraphFixture, public ::testing::WithParamInterface<HitCase>
{
};

TEST_P(GraphHandleHits, TheNearestHandleWithinEightPixelsIsGrabbed)
{
    // The plot is 70 px narrower than the graph, 48 px on the left and 22 on the right, which
    // leaves 16 px here.
    graph.setSize(86, kHeight);
    paint();
    // Fatal, because every position in the case table is measured from these edges.
    ASSERT_EQ(graph.plot.plotArea, juce::Rectangle<float>(48, 16, 16, 198));

    graph.plot.mouseDown(mouseAt(graph.plot, GetParam().position));
    EXPECT_EQ(graph.plot.dragHandle, GetParam().handle);
    graph.plot.mouseUp(mouseAt(graph.plot, GetParam().position));
    EXPECT_EQ(graph.plot.dragHandle, -1);
}

// Distances are to x 48 and x 64. At x 56 both are 8 px away and the tie goes to the high handle;
// at x 52 it is 4 against 12, so low wins. Exactly 8 px still grabs and 9 does not. Vertically the
// plot's edges, 16 and 214, count as inside, while half a pixel beyond them misses.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphHandleHits,
    ::testing::Values(HitCase{"exactly_between_goes_high", {56, 100}, 1}, HitCase{"on_low", {48, 100}, 0},
                      HitCase{"nearer_low", {52, 100}, 0}, HitCase{"nearer_high", {60, 100}, 1},
                      HitCase{"eight_px_left_of_low", {40, 100}, 0}, HitCase{"nine_px_left_of_low", {39, 100}, -1},
                      HitCase{"nine_px_right_of_high", {73, 100}, -1}, HitCase{"on_top_edge", {48, 16}, 0},
                      HitCase{"on_bottom_edge", {64, 214}, 1}, HitCase{"above_the_plot", {48, 15.5f}, -1},
                      HitCase{"below_the_plot", {64, 214.5f}, -1}),
    CaseName{});

TEST_F(GraphFixture, CoincidentHandlesGiveTheHighOne)
{
    setParameter(processor, "flo", 1000.0f);
    setParameter(processor, "fhi", 1000.0f);
    paint();
    // The press is 3 px left of both lines, so the high handle wins the tie even from the low
    // handle's side.
    graph.plot.mouseDown(mouseAt(graph.plot, {xAt(1000.0) - 3, 100}));
    EXPECT_EQ(graph.plot.dragHandle, 1);
}

TEST_F(GraphFixture, NothingIsGrabbedBeforeTheFirstLayout)
{
    velmar::GraphSource source(processor);
    velmar::GraphPlot fresh(source);
    fresh.mouseDown(mouseAt(fresh, {0, 0}));
    // In a graph of the default size this point would be on the low handle; without a layout there
    // is nothing to hit.
    fresh.mouseDown(mouseAt(fresh, {48, 100}));
    EXPECT_EQ(fresh.dragHandle, -1);
}

namespace
{
/** Counts the host-facing change gestures of one parameter. */
class GestureCounter : public juce::AudioProcessorParameter::Listener
{
public:
    // Listens from construction to destruction, so the parameter must outlive the counter. Changes
    // made before it is constructed are not counted.
    explicit GestureCounter(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~GestureCounter() override { parameter.removeListener(this); }

    void parameterValueChanged(int, float) override { ++changes; }
    // The conditional yields the chosen counter itself, not a copy, so the increment lands in
    // begun or ended.
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begun : ended); }

    int begun = 0, ended = 0, changes = 0;

private:
    juce::AudioProcessorParameter& parameter;
};
} // namespace

// The limit starts at startHz, where its handle is grabbed, and is dragged to toX. The expected
// value includes the parameter's range and step.
struct DragCase
{
    const char* what;
    const char* id;
    float startHz;
    float toX; // fraction of the plot's width; outside 0..1 goes past an edge
    float expectedHz;
};

void PrintTo(const DragCase& c, std::ostream* out)
{
    *out << c.what;
}


class GraphHandleDrags : public GraphFixture, public ::testing::WithParamInterface<DragCase>
{
};

TEST_P(GraphHandleDrags, DragMapsTheMouseOntoTheLimitInsideOneGesture)
{
    const auto& c = GetParam();
    setParameter(processor, c.id, c.startHz);
    paint();
    GestureCounter gestures(*processor.parameter(c.id));

    // Pressing exactly on the line, at a height inside the plot, makes the grab certain.
    const juce::Point<float> grab{xAt(c.startHz), 100};
    graph.plot.mouseDown(mouseAt(graph.plot, grab));
    // The gesture opens on the press, before the mouse has moved.
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.ended, 0);

    // With the plot 918 px wide from x 48, a toX of 0.5 is x 507 and 1.5 is x 1425, far past the
    // right edge.
    const juce::Point<float> to{graph.plot.plotArea.getX() + graph.plot.plotArea.getWidth() * c.toX, 100};
    graph.plot.mouseDrag(mouseAt(graph.plot, to));
    EXPECT_FLOAT_EQ(parameterValue(processor, c.id), c.expectedHz);

    graph.plot.mouseUp(mouseAt(graph.plot, to));
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.ended, 1);
    EXPECT_EQ(graph.plot.dragHandle, -1);
}

// The low limit stays within 40 to 1000 Hz and the high one within 1000 to 20000 Hz. Halfway
// across is 894 Hz, which the low limit accepts but the high one raises to 1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphHandleDrags,
    ::testing::Values(DragCase{"low_past_right_edge", "flo", 40, 1.5f, 1000},
                      DragCase{"low_past_left_edge", "flo", 300, -0.5f, 40},
                      // 40 x 500^0.5 = 894.4 Hz, on the 1 Hz step.
                      DragCase{"low_to_middle", "flo", 40, 0.5f, 894},
                      DragCase{"high_past_left_edge", "fhi", 20000, -0.5f, 1000},
                      DragCase{"high_to_middle_stops_at_1k", "fhi", 20000, 0.5f, 1000},
                      // 40 x 500^0.75 = 4229 Hz, on the 10 Hz step.
                      DragCase{"high_to_three_quarters", "fhi", 20000, 0.75f, 4230},
                      DragCase{"high_past_right_edge", "fhi", 5000, 1.5f, 20000}),
    CaseName{});

// The two ranges share just the value 1000 Hz, so the handles can touch but never cross.
TEST_F(GraphFixture, BothHandlesMayMeetAtOneKilohertz)
{
    paint();
    graph.plot.mouseDown(mouseAt(graph.plot, {xAt(40), 100}));
    graph.plot.mouseDrag(mouseAt(graph.plot, {2000, 100}));
    graph.plot.mouseUp(mouseAt(graph.plot, {2000, 100}));
    paint();
    graph.plot.mouseDown(mouseAt(graph.plot, {xAt(20000), 100}));
    graph.plot.mouseDrag(mouseAt(graph.plot, {-2000, 100}));
    graph.plot.mouseUp(mouseAt(graph.plot, {-2000, 100}));
    EXPECT_EQ(parameterValue(processor, "flo"), 1000.0f);
    EXPECT_EQ(parameterValue(processor, "fhi"), 1000.0f);
}

TEST_F(GraphFixture, DragWithoutAGrabOrOnAFlatPlotLeavesTheLimits)
{
    paint();
    GestureCounter gestures(*processor.parameter("flo"));
    // No handle is held, so neither this drag nor the release may open or close a gesture; the
    // totals at the end of the test would show it.
    graph.plot.mouseDrag(mouseAt(graph.plot, {500, 100}));
    graph.plot.mouseUp(mouseAt(graph.plot, {500, 100}));

    // The window squeezed to nothing during a drag: no scale, so no change (and no division by 0).
    graph.plot.mouseDown(mouseAt(graph.plot, {xAt(40), 100}));
    ASSERT_EQ(graph.plot.dragHandle, 0);
    // Only 30 px wide, less than the 70 px of margins, so the plot's width becomes 0 instead of
    // negative.
    graph.setSize(30, kHeight);
    paint();
    ASSERT_EQ(graph.plot.plotArea.getWidth(), 0.0f);
    graph.plot.mouseDrag(mouseAt(graph.plot, {20, 100}));
    graph.plot.mouseUp(mouseAt(graph.plot, {20, 100}));

    EXPECT_EQ(parameterValue(processor, "flo"), 40.0f);
    EXPECT_EQ(gestures.changes, 0);
    EXPECT_EQ(gestures.begun, 1);
    // The release still closes the gesture although the plot has no width, so the host is not left
    // with one open.
    EXPECT_EQ(gestures.ended, 1);
}

TEST_F(GraphFixture, DoubleClickRestoresTheDefaultWithoutAGesture)
{
    setParameter(processor, "fhi", 5000.0f);
    setParameter(processor, "flo", 300.0f);
    paint();
    GestureCounter highGestures(*processor.parameter("fhi"));
    GestureCounter lowGestures(*processor.parameter("flo"));

    // Away from both handles nothing changes.
    graph.plot.mouseDoubleClick(mouseAt(graph.plot, {xAt(1000.0), 100}, 2));
    EXPECT_EQ(parameterValue(processor, "fhi"), 5000.0f);
    EXPECT_EQ(parameterValue(processor, "flo"), 300.0f);

    // Being 4 px off the line still counts, as it does for a press.
    graph.plot.mouseDoubleClick(mouseAt(graph.plot, {xAt(5000.0) + 4, 100}, 2));
    EXPECT_EQ(parameterValue(processor, "fhi"), 20000.0f);
    graph.plot.mouseDoubleClick(mouseAt(graph.plot, {xAt(300.0), 100}, 2));
    EXPECT_EQ(parameterValue(processor, "flo"), 40.0f);

    // The counts cannot be negative, so a sum of zero proves that each one is zero.
    EXPECT_EQ(highGestures.begun + highGestures.ended + lowGestures.begun + lowGestures.ended, 0);
}

TEST_F(GraphFixture, HoverHighlightsAHandleAndSetsTheCursor)
{
    makeLive(processor, {.slot = 0, .name = "#0", .share = 1.0f});
    paint();
    const auto chip = chipAreas().at(0).second;

    struct Case
    {
        juce::Point<float> position;
        int hover;
        juce::MouseCursor::StandardCursorType cursor;
    };
    // The order matters: each handle case is followed by one that expects -1, so a highlight that
    // is not cleared when the mouse moves on to a chip or to empty plot fails here. The last
    // position is the chip's right edge, which is already outside it.
    const Case cases[] = {
        {{xAt(20000) - 5, 100}, 1, juce::MouseCursor::LeftRightResizeCursor},
        {chip.getCentre().toFloat(), -1, juce::MouseCursor::PointingHandCursor},
        {{xAt(40) + 4, 100}, 0, juce::MouseCursor::LeftRightResizeCursor},
        {{500, 100}, -1, juce::MouseCursor::NormalCursor},
        {{static_cast<float>(chip.getRight()), static_cast<float>(chip.getCentreY())}, -1,
         juce::MouseCursor::NormalCursor},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.position.toString());
        // The cursor is read from the part that move returns, since the plot and the chip row are
        // separate components.
        auto& part = move(c.position);
        EXPECT_EQ(graph.plot.hoverHandle, c.hover);
        EXPECT_TRUE(part.getMouseCursor() == juce::MouseCursor(c.cursor));
    }
}
