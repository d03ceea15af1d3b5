// Helpers for the graph's tests: live-looking processor state, rendering, PNGs and mouse events.
#include "ui/GraphTestSupport.h"
#include "support/EngineAccess.h"

#include "qm/Palette.h"

#include <algorithm>
#include <cmath>

namespace velmar::test
{
// Touches only this slot's status and profile name, so calls for different slots add up to one
// scene. The dominant slot, the trigger flag and the EQ switches stay as they were; a test that
// needs them sets them through engineOf.
void makeLive(velmar::VelmarProcessor& processor, const LiveVoice& voice)
{
    auto& status = engineOf(processor).slotStatus[static_cast<size_t>(voice.slot)];
    status.active = 1;
    status.share = voice.share;
    status.progress = voice.progress;
    status.pitchHz = voice.pitchHz;
    for (size_t j = 0; j < voice.gains.size(); ++j)
        status.bandGains[j] = voice.gains[j];
    engineOf(processor).profiles[static_cast<size_t>(voice.slot)].name.assign(voice.name);
}

void setApplied(velmar::VelmarProcessor& processor, const std::array<float, kNumFilters>& gains)
{
    for (size_t j = 0; j < gains.size(); ++j)
        engineOf(processor).appliedGains[j] = gains[j];
}

void setParameter(velmar::VelmarProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameter(id);
    // The setter takes a normalised value from 0 to 1, so a value such as 120 Hz has to go through
    // the parameter's own range first.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

float parameterValue(velmar::VelmarProcessor& processor, const char* id)
{
    // The raw value is already in the parameter's own units, so it compares directly with what
    // setParameter was given. The id must exist, because the lookup gives a null pointer for an
    // unknown one.
    return processor.state.getRawParameterValue(id)->load();
}

juce::Image renderOnBackground(juce::Component& component)
{
    // Scale 1 keeps one image pixel per component unit, so positions from xAt, yAt and chipAreas
    // can be used as pixel coordinates.
    const auto snapshot = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    juce::Image image(juce::Image::ARGB, snapshot.getWidth(), snapshot.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(qm::kBg); // the editor's background behind the graph
    g.drawImageAt(snapshot, 0, 0);
    return image;
}

juce::File savePng(const juce::Image& image, const juce::String& fileName)
{
    const juce::File folder(VELMAR_TEST_ARTEFACTS);
    folder.createDirectory();
    const auto file = folder.getChildFile(fileName);
    // A FileOutputStream appends to an existing file, so without this a second run would leave the
    // old picture's bytes in front.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    if (out.openedOk())
        png.writeImageToStream(image, out);
    return file;
}

juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position, int clicks,
                         juce::ModifierKeys modifiers)
{
    const auto now = juce::Time::getCurrentTime();
    // The position is in the component's own coordinates and also serves as the mouse-down
    // position, with equal times and the dragged flag false, so the event reads as a still
    // pointer.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now,
                            clicks, false);
}
juce::Colour composite(std::initializer_list<juce::Colour> layers)
{
    // Needs at least one layer, since the first is read unconditionally.
    juce::Colour result = *layers.begin();
    for (auto it = layers.begin() + 1; it != layers.end(); ++it)
        result = result.overlaidWith(*it);
    return result;
}

::testing::AssertionResult coloursNear(juce::Colour actual, juce::Colour expected, int tolerance)
{
    // The channels are bytes that widen to int before subtracting, so a negative difference is
    // safe. Differences of 3, 8, 0 and 0 give 8, which still passes a tolerance of 8.
    const int worst = std::max({std::abs(actual.getRed() - expected.getRed()),
                                std::abs(actual.getGreen() - expected.getGreen()),
                                std::abs(actual.getBlue() - expected.getBlue()),
                                std::abs(actual.getAlpha() - expected.getAlpha())});
    if (worst <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString(true) << " is " << worst
                                         << " away from " << expected.toDisplayString(true);
}

int orangePixels(const juce::Image& image, juce::Rectangle<int> area)
{
    constexpr int kMargin = 80; // orange ff9f43 has red 188 above blue; cream only 37
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            if (c.getRed() - c.getBlue() > kMargin)
                ++count;
        }
    return count;
}

float GraphFixture::xAt(double hz) const
{
    const auto& plot = graph.plot.plotArea;
    // Logarithmic axis from 40 Hz to 40 * 500 = 20000 Hz: 300 Hz gives log(7.5) / log(500), about
    // 0.32 of the width. Frequencies outside that range land outside the plot.
    return plot.getX() + plot.getWidth() * static_cast<float>(std::log(hz / 40.0) / std::log(500.0));
}

float GraphFixture::yAt(double db) const
{
    const auto& plot = graph.plot.plotArea;
    // 0 dB is the centre line and 18 dB either way reaches an edge, where larger values are held.
    // -9 dB lies a quarter of the height below the centre.
    return plot.getCentreY() - plot.getHeight() / 2.0f * static_cast<float>(std::clamp(db / 18.0, -1.0, 1.0));
}

juce::Image GraphFixture::paint()
{
    // Ticked by hand, so state a test has just written is picked up without running the message
    // loop.
    graph.timerCallback();
    return renderOnBackground(graph);
}

std::vector<std::pair<int, juce::Rectangle<int>>> GraphFixture::chipAreas() const
{
    // A copy, so the shift into the graph's coordinates leaves the chip row's own rectangles
    // alone.
    auto areas = graph.chips.chipAreas;
    for (auto& area : areas)
        area.second += graph.chips.getPosition();
    return areas;
}

juce::Component& GraphFixture::partAt(juce::Point<float> position)
{
    // The chip row is tested first: it reaches a little over the plot's bottom edge.
    for (auto* part : {static_cast<juce::Component*>(&graph.chips), static_cast<juce::Component*>(&graph.plot)})
        if (part->getBounds().toFloat().contains(position))
            return *part;
    return graph;
}

void GraphFixture::click(juce::Point<float> position)
{
    auto& part = partAt(position);
    const auto local = part.getLocalPoint(&graph, position);
    part.mouseDown(mouseAt(part, local));
    part.mouseUp(mouseAt(part, local));
}

juce::Component& GraphFixture::move(juce::Point<float> position)
{
    auto& part = partAt(position);
    // The exit goes out before the move, and on every move that lands off the plot, even if the
    // pointer was not over it before.
    if (&part != &graph.plot)
        graph.plot.mouseExit(mouseAt(graph.plot, graph.plot.getLocalPoint(&graph, position)));
    part.mouseMove(mouseAt(part, part.getLocalPoint(&graph, position)));
    return part;
}
} // namespace velmar::test
