// Feeds arbitrary bytes to the state loader, then saves and reloads what it made of them: nothing
// may crash, leak or trip a sanitizer, and a saved state must always load again.
#include "Processor.h"
#include "support/EngineAccess.h"

#include <cstdint>

namespace
{
// Made once and never destroyed: libFuzzer exits through exit(), after JUCE's own statics are gone.
velmar::VelmarProcessor& instance()
{
    static auto* gui = new juce::ScopedJuceInitialiser_GUI;
    static auto* processor = new velmar::VelmarProcessor;
    (void) gui;
    return *processor;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& processor = instance();
    processor.setStateInformation(data, static_cast<int>(size));
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    if (engineOf(processor).stateLoaded.exchange(0) != 1)
        __builtin_trap(); // our own output must always be accepted
    return 0;
}
