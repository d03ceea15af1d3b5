// Loading states: the largest one our writer produces, round-tripped through a processor, and the
// hostile shapes that once crashed or stalled the parser. Each must take well under 100 ms (the
// reference flood under 0.5 s); the times are absolute, since no baseline applies.
#include "Processor.h"
#include "support/WrappedText.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
std::string repeated(const std::string& piece, int count)
{
    std::string text;
    text.reserve(piece.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

/** Every name as long as a name can be and escaped at every byte, both lists full, the most
    voices a state can list. */
std::string largestState()
{
    const std::string worstName = repeated("&quot;", 46);
    std::string names;
    for (int i = 0; i < velmar::kMaxListedNames; ++i)
        names += (i > 0 ? "&#10;" : "") + std::to_string(i) + worstName;
    std::string spectrum = "-200.00";
    for (int b = 1; b < velmar::kNumBands; ++b)
        spectrum += " -200.00";
    std::string voices;
    for (int v = 0; v < velmar::kNumSlots; ++v)
        voices += "<voice name=\"" + worstName + "\" n=\"2147483647\" f0=\"7.129999637603760\" s=\"" + spectrum + "\"/>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><QMVelmar eqOff=\"" + names + "\" eqOn=\"" + names + "\">"
         + "<PARAM id=\"amount\" value=\"100.0\"/><voices>" + voices + "</voices></QMVelmar>";
}

std::string hostileState(int which)
{
    switch (which)
    {
    case 0: return "<QMVelmar>" + repeated("<a>", 40000);
    case 1: return "<QMVelmar eqOff=\"" + repeated("&#10;'", 2400000 / 6) + "\"/>";
    case 2:
    {
        std::string text = "<QMVelmar";
        for (int i = 400000; i > 0; --i)
            text += " n" + std::to_string(i) + "=\"\"";
        return text + "/>";
    }
    case 3: return "<QMVelmar><X id=\"tol\" value=\"1e4294967301\"/><PARAM id=\"tol\" value=\"1e-400\"/></QMVelmar>";
    default: return "<QMVelmar>a<?x?>b</QMVelmar>";
    }
}

void BM_StateRoundTripLargest(benchmark::State& state)
{
    const auto bytes = testsupport::wrapText(largestState());
    velmar::VelmarProcessor processor;
    juce::MemoryBlock saved;
    for (auto _ : state)
    {
        processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        processor.getStateInformation(saved);
        processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        benchmark::DoNotOptimize(saved.getData());
    }
    state.counters["bytes"] = static_cast<double>(bytes.getSize());
}

void BM_StateHostile(benchmark::State& state)
{
    static const char* const kShapes[] = {"nested 40,000", "2.4 MB reference flood", "400,000 names", "foreign id, underflow",
                                          "text, instruction, text"};
    const auto which = static_cast<int>(state.range(0));
    const auto bytes = testsupport::wrapText(hostileState(which));
    velmar::VelmarProcessor processor;
    for (auto _ : state)
        processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    state.SetLabel(kShapes[which]);
}
} // namespace

BENCHMARK(BM_StateRoundTripLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateHostile)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
