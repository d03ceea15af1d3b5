// Every thread at once: audio in small blocks, a host saving and loading states, the message
// thread running the timer and painting the window, and an automixer rewriting the table with
// names changing mid-run. Run under ThreadSanitizer by `make test-tsan`; here it also checks that
// nothing breaks and that every saved state loads again.
#include "support/EngineAccess.h"
#include "support/Harness.h"
#include "support/Signals.h"
#include "ui/VelmarEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(Concurrency, AudioHostMessageAndAutomixerThreadsTogether)
{
    velmar::VelmarProcessor processor;
    processor.prepareToPlay(48000.0, 64);
    qm::ChannelTableWriter table;
    ASSERT_TRUE(table.valid());
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, states{0}, tableWrites{0};

    std::thread audio([&] {
        const auto speech = testsignals::talker(140.0, 600.0, 1900.0, 0.3f, 48000 * 2, 48000.0);
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        size_t position = 0;
        while (!stop.load())
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, speech.data() + position, 64);
            position = (position + 64) % (speech.size() - 64);
            processor.processBlock(buffer, midi);
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(0, i)));
            blocks.fetch_add(1);
        }
    });

    std::thread host([&] {
        while (!stop.load())
        {
            juce::MemoryBlock block;
            processor.getStateInformation(block);
            processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
            states.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    std::thread automixer([&] {
        const char* names[][3] = {{"Ann", "Ben", "Cy"}, {"Dee", "Ben", "Ann"}};
        int round = 0;
        while (!stop.load())
        {
            const auto now = juce::Time::getMillisecondCounter();
            for (int c = 0; c < 3; ++c)
                table.setChannel(c, 1, c == (round / 20) % 3 ? 0.9f : 0.05f, names[(round / 50) % 2][c], now,
                                 c == 2);
            ++round;
            tableWrites.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createWindow());
        auto& window = dynamic_cast<velmar::VelmarEditor&>(*editor);
        const auto until = juce::Time::getMillisecondCounter() + 2500;
        while (juce::Time::getMillisecondCounter() < until)
        {
            processor.housekeeping();
            window.panel->timerCallback();
            processor.voiceEqChoices().replace({"Ben"}, {});
            editor->createComponentSnapshot(editor->getLocalBounds());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        processor.editorBeingDeleted(editor.get());
    }
    stop.store(true);
    audio.join();
    host.join();
    automixer.join();

    EXPECT_GT(blocks.load(), 100);
    EXPECT_GT(states.load(), 10);
    EXPECT_GT(tableWrites.load(), 100);

    // The last state is still loadable by a fresh instance.
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    velmar::VelmarProcessor fresh;
    fresh.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(engineOf(fresh).stateLoaded.load(), 1);
}
