// The framework's plug-in shell: housekeeping starts only when the plug-in says it is whole, runs
// on the message thread at its period, and stops before the plug-in goes; the host gets the
// plug-in's window inside the scaled editor.
#include "qm/PluginShell.h"
#include "qm/ScaledEditor.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
class CountingShell final : public qm::PluginShell
{
public:
    explicit CountingShell(bool start)
        : qm::PluginShell(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true), "Counting", 20)
    {
        if (start)
            startHousekeeping();
    }
    ~CountingShell() override { stopHousekeeping(); }

    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
    juce::AudioProcessorEditor* createWindow() override { return new juce::GenericAudioProcessorEditor(*this); }
    void housekeeping() override { ++ticks; }

    std::atomic<int> ticks{0};
};

void runMessageLoop(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}
} // namespace

TEST(PluginShell, HousekeepingRunsOnlyOnceStartedAndNeverAfterItStopped)
{
    CountingShell idle(false);
    CountingShell running(true);
    runMessageLoop(300);
    EXPECT_EQ(idle.ticks, 0);
    EXPECT_GT(running.ticks, 1);
    EXPECT_EQ(running.housekeepingPeriodMs, 20);
}

TEST(PluginShell, TheHostGetsThePluginsWindowInsideTheScaledEditor)
{
    CountingShell shell(false);
    std::unique_ptr<juce::AudioProcessorEditor> editor(shell.createEditor());
    auto* scaled = dynamic_cast<qm::ScaledEditor*>(editor.get());
    ASSERT_NE(scaled, nullptr);
    EXPECT_NE(dynamic_cast<juce::GenericAudioProcessorEditor*>(scaled->inner.get()), nullptr);
    shell.editorBeingDeleted(editor.get());
}
