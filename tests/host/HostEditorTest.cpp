// The built VST3's window, opened through JUCE's hosting under a display, closed and reopened
// while audio runs.
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Runs noise through the plug-in on a second thread while the test's own thread opens, shows and
// destroys the editor three times. The two sides share only the plug-in and the atomic stop flag.
TEST(HostedVst3Editor, OpensAtItsSizeAndSurvivesReopeningWhileAudioRuns)
{
    auto plugin = host::load(host::Format::vst3);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->hasEditor());
    plugin->prepareToPlay(48000.0, 256);

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        int seed = 0;
        while (!stop.load())
        {
            host::fillNoise(buffer, ++seed);
            plugin->processBlock(buffer, midi);
        }
    });

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getWidth(), 988);
        EXPECT_EQ(editor->getHeight(), 546);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(150); // let the timers run
        // Makes the plug-in forget this editor, so that the next round's createEditorIfNeeded()
        // builds a new one.
        plugin->editorBeingDeleted(editor.get());
        editor.reset();
    }
    stop.store(true);
    // Joining first ensures no processBlock() is still running when resources are released.
    audio.join();
    plugin->releaseResources();
}
