// Feeds arbitrary table contents to a processor: slot selection, learning, the timer and saving
// must cope with any bytes an automixer (or a damaged file) could leave there.
#include "Processor.h"
#include "support/EngineAccess.h"

#include <cstdint>
#include <cstring>

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI gui;
    velmar::VelmarProcessor processor;
    qm::ChannelTable table{};
    juce::AudioBuffer<float> buffer{2, 256};

    Fixture()
    {
        processor.prepareToPlay(48000.0, 256);
        engineOf(processor).engine.useChannelTable(&table);
        juce::Random random(1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample(c, i, random.nextFloat() - 0.5f);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Made once and never destroyed: libFuzzer exits through exit(), after JUCE's statics are gone.
    static Fixture& fixture = *new Fixture;
    std::memset(&fixture.table, 0, sizeof(qm::ChannelTable));
    std::memcpy(&fixture.table, data, std::min(size, sizeof(qm::ChannelTable)));
    // Make the heartbeats relative to now so that the bytes decide which channels are alive.
    const auto now = juce::Time::getMillisecondCounter();
    for (auto& beat : fixture.table.heartbeat)
        beat = now - (beat % 800);

    juce::MidiBuffer midi;
    auto block = fixture.buffer;
    for (int i = 0; i < 20; ++i)
        fixture.processor.processBlock(block, midi);
    fixture.processor.housekeeping();
    juce::MemoryBlock state;
    fixture.processor.getStateInformation(state);
    return 0;
}
