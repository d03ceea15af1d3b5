// The assembled plug-in window: sizes, the panel's meter and reset texts, closing and reopening,
// its tooltips, and a picture of it after three voices have been learned from the table.
#include "Processor.h"
#include "qm/ScaledEditor.h"
#include "framework/FrameworkTestSupport.h"
#include "support/EngineAccess.h"
#include "support/Harness.h"
#include "support/Signals.h"
#include "ui/GraphTestSupport.h"
#include "ui/VelmarEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
/** Deletes an editor the way a host does. */
struct EditorDeleter
{
    juce::AudioProcessor* processor;
    void operator()(juce::AudioProcessorEditor* editor) const
    {
        processor->editorBeingDeleted(editor);
        delete editor;
    }
};
using EditorPtr = std::unique_ptr<juce::AudioProcessorEditor, EditorDeleter>;

EditorPtr open(velmar::VelmarProcessor& processor)
{
    return EditorPtr(processor.createWindow(), EditorDeleter{&processor});
}
} // namespace

TEST(PluginWindow, PanelAboveGraphAtTheirSizes)
{
    velmar::VelmarProcessor processor;
    auto editor = open(processor);
    auto* window = dynamic_cast<velmar::VelmarEditor*>(editor.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getWidth(), 988);
    EXPECT_EQ(window->getHeight(), 520);
    EXPECT_EQ(window->panel->getBounds(), juce::Rectangle<int>(0, 0, 988, 220));
    EXPECT_EQ(window->graph.getBounds(), juce::Rectangle<int>(0, 216, 988, 304));
    EXPECT_EQ(window->getIndexOfChildComponent(&window->graph), 1); // in front of the panel

    velmar::VelmarProcessor plugin;
    EditorPtr hosted(plugin.createEditor(), EditorDeleter{&plugin}); // what a host gets
    ASSERT_NE(dynamic_cast<qm::ScaledEditor*>(hosted.get()), nullptr);
    EXPECT_EQ(hosted->getWidth(), 988);
    EXPECT_EQ(hosted->getHeight(), 546);
}

TEST(PluginWindow, MeterReadsTheLargestAppliedGainAndResetShowsItsProgress)
{
    velmar::VelmarProcessor processor;
    auto editor = open(processor);
    auto& panel = *dynamic_cast<velmar::VelmarEditor&>(*editor).panel;
    EXPECT_EQ(panel.mainMeter.fullScale, 18.0f);
    EXPECT_EQ(panel.mainMeter.text(), "0.0 dB");
    engineOf(processor).maxAppliedGain = 12.5f;
    EXPECT_EQ(panel.mainMeter.text(), "12.5 dB");
    EXPECT_EQ(panel.mainMeter.value(), 12.5f);
    engineOf(processor).maxAppliedGain = 3.0f;
    EXPECT_EQ(panel.mainMeter.text(), "3.0 dB");

    ASSERT_EQ(panel.buttonStatuses.size(), 1u);
    const auto& status = panel.buttonStatuses[0];
    EXPECT_EQ(status.paramId, "reset");
    EXPECT_EQ(status.text(), "Reset");
    processor.handles[velmar::params::reset].raw->store(0.5f);
    EXPECT_EQ(status.text(), "Reset");
    processor.handles[velmar::params::reset].raw->store(1.0f);
    EXPECT_EQ(status.text(), "...");

    panel.timerCallback();
    const auto* resetCell = [&panel]() -> qm::Editor::Control* {
        for (auto* control : panel.controls)
            if (control->paramId == "reset")
                return control;
        return nullptr;
    }();
    ASSERT_NE(resetCell, nullptr);
    EXPECT_EQ(resetCell->button->getButtonText(), "...");
}

TEST(PluginWindow, ClosingAndReopeningLeavesNothingBehind)
{
    velmar::VelmarProcessor plugin;
    plugin.prepareToPlay(48000.0, 256);
    const int desktopWindows = juce::Desktop::getInstance().getNumComponents();
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        // Opened as a host opens it, so the processor records its window.
        EditorPtr editor(plugin.createEditorIfNeeded(), EditorDeleter{&plugin});
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(plugin.getActiveEditor(), editor.get());

        // Every new window works, whatever the earlier ones left: its controls follow the
        // parameters and its timers run.
        auto& inner = dynamic_cast<velmar::VelmarEditor&>(*dynamic_cast<qm::ScaledEditor&>(*editor).inner);
        EXPECT_TRUE(inner.panel->isTimerRunning());
        EXPECT_TRUE(inner.graph.isTimerRunning());
        const float amount = 10.0f + 20.0f * static_cast<float>(round);
        velmar::test::setParameter(plugin, "amount", amount);
        EXPECT_NEAR(inner.panel->findControl("amount")->slider->getValue(), amount, 0.01);
        plugin.processBlock(buffer, midi);
        inner.panel->timerCallback();
        editor->createComponentSnapshot(editor->getLocalBounds());

        editor.reset();
        EXPECT_EQ(plugin.getActiveEditor(), nullptr);

        // With the window gone, moving every parameter and running the message loop (pending
        // attachment updates, timers) must reach nothing of it: a listener or timer left behind
        // would call into freed memory, which the sanitizer run reports.
        for (auto* parameter : plugin.getParameters())
            parameter->setValueNotifyingHost(1.0f - parameter->getValue());
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        plugin.processBlock(buffer, midi);
        EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), desktopWindows); // no stray tooltip
    }
}

// Moves the X pointer: tests/PointerLock.cmake keeps it from running beside the other such test.
TEST(PluginWindow, EveryTooltipInTheWindowShowsOnHover)
{
    velmar::VelmarProcessor plugin;
    EditorPtr editor(plugin.createEditorIfNeeded(), EditorDeleter{&plugin});
    const auto tooltips = qmtest::tooltipWindowsIn(*editor);
    ASSERT_EQ(tooltips.size(), 1u); // one: two would show every tip twice
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display to hover on";

    std::vector<juce::Component*> withTips;
    std::function<void(juce::Component&)> collect = [&](juce::Component& c) {
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*>(&c); client && client->getTooltip().isNotEmpty())
            withTips.push_back(&c);
        for (auto* child : c.getChildren())
            collect(*child);
    };
    collect(*editor);
    ASSERT_FALSE(withTips.empty()); // "Window size" at least
    for (auto* component : withTips)
    {
        const auto tip = dynamic_cast<juce::SettableTooltipClient&>(*component).getTooltip();
        EXPECT_TRUE(qmtest::hoverUntilTooltipShows(*editor, *component, *tooltips[0], tip)) << tip;
    }
    editor->removeFromDesktop();
}

TEST(PluginWindow, PictureAfterThreeVoicesWereLearned)
{
    testsupport::Harness h;
    std::vector<testsupport::Channel> live{{0, "Anna Lindqvist", 0.0f}, {1, "", 0.0f}, {2, "Tomás", 0.0f}};
    const double pitches[] = {205.0, 98.0, 150.0};
    const double formants[][2] = {{900.0, 3100.0}, {320.0, 950.0}, {650.0, 2300.0}};
    for (int turn = 0; turn < 3; ++turn)
    {
        for (int c = 0; c < 3; ++c)
            live[static_cast<size_t>(c)].gain = c == turn ? 0.85f : 0.075f;
        h.automix(live);
        h.run(testsignals::talker(pitches[turn], formants[turn][0], formants[turn][1], 0.3f,
                                  turn == 2 ? 48000 * 0 + 30000 : 48000 * 4, 48000.0, static_cast<std::uint32_t>(turn + 5)),
              live);
    }
    // Anna talks again while Tomás is still being learned; the second mic's EQ is switched off.
    live[0].gain = 0.7f;
    live[1].gain = 0.1f;
    live[2].gain = 0.2f;
    h.automix(live);
    h.run(testsignals::talker(pitches[0], formants[0][0], formants[0][1], 0.3f, 48000, 48000.0, 9), live);
    h.processor.voiceEqChoices().replace({"#1"}, {});
    h.processor.housekeeping();
    h.setParameter("flo", 120.0f);
    h.run(testsignals::talker(pitches[0], formants[0][0], formants[0][1], 0.3f, 4800, 48000.0, 10), live);

    ASSERT_GT(engineOf(h.processor).profiles[0].n, 20);
    ASSERT_GT(engineOf(h.processor).profiles[1].n, 20);
    ASSERT_GT(engineOf(h.processor).profiles[2].n, 3);

    qm::ScaledEditor window(h.processor, h.processor.createWindow());
    auto& inner = dynamic_cast<velmar::VelmarEditor&>(*window.inner);
    inner.panel->timerCallback();
    const auto image = window.createComponentSnapshot(window.getLocalBounds());
    const auto file = velmar::test::savePng(image, "velmar-window.png");
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_EQ(image.getWidth(), 988);
    EXPECT_EQ(image.getHeight(), 546);
    EXPECT_EQ(inner.graph.chips.chipAreas.size(), 3u);
}
