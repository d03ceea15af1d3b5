// Writes valid states into a folder, as the fuzzer's seed corpus.
#include "Processor.h"
#include "support/EngineAccess.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const juce::ScopedJuceInitialiser_GUI gui;
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    folder.createDirectory();
    auto write = [&folder](VelmarProcessor& p, const char* name) {
        juce::MemoryBlock block;
        p.getStateInformation(block);
        folder.getChildFile(name).replaceWithData(block.getData(), block.getSize());
    };

    VelmarProcessor fresh;
    write(fresh, "fresh.state");

    VelmarProcessor voices;
    const char* names[] = {"Alice", "Bob", "Zoë Müller", "#3"};
    for (int slot = 0; slot < 4; ++slot)
    {
        auto& profile = engineOf(voices).profiles[static_cast<size_t>(slot)];
        profile.name.assign(names[slot]);
        profile.n = 40 + slot * 100;
        profile.logPitch = 6.6f + 0.3f * static_cast<float>(slot);
        for (int b = 0; b < velmar::kNumBands; ++b)
            profile.spectrum[static_cast<size_t>(b)] = 1e-4f * static_cast<float>(b + 1);
    }
    voices.voiceEqChoices().replace({"Bob"}, {"#3"});
    auto* amount = voices.parameter("amount");
    amount->setValueNotifyingHost(amount->convertTo0to1(60.0f));
    write(voices, "voices.state");
    return 0;
}
