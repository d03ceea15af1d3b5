// The renderer's throughput as a user meets it: velmar-render run on the demo conversation's four
// FLAC microphones, start to finish (decoding, the automixer, the EQ and writing the mix). It runs
// as a child process, so the bench needs neither the tools' code nor their codecs.
#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace velmarbench
{
namespace
{
/** Runs the renderer with the arguments; its exit status, or -1. */
int runRenderer(const std::vector<std::string>& args)
{
    std::vector<std::string> strings{VELMAR_RENDER_BIN};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : strings)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_RenderDemoConversation(benchmark::State& state)
{
    const juce::File demo(VELMAR_DEMO_FOLDER);
    const auto out = juce::File::createTempFile(".wav"), report = juce::File::createTempFile(".json");
    std::vector<std::string> args{"-q", "-o", out.getFullPathName().toStdString()};
    for (const char* talker : {"Ada", "Ben", "Cora", "Dev"})
    {
        const auto mic = demo.getChildFile("mic-" + juce::String(talker).toLowerCase() + ".flac");
        args.insert(args.end(), {"--mic", std::string(talker) + "=" + mic.getFullPathName().toStdString()});
    }

    // One render first, for the conversation's length (and a warm file cache).
    auto first = args;
    first.insert(first.end(), {"--report", report.getFullPathName().toStdString()});
    const double seconds = runRenderer(first) == 0 ? static_cast<double>(juce::JSON::parse(report)["seconds"]) : 0.0;
    report.deleteFile();
    if (seconds <= 0.0)
    {
        state.SkipWithError("velmar-render failed on the demo microphones");
        return;
    }
    for (auto _ : state)
        if (runRenderer(args) != 0)
        {
            state.SkipWithError("velmar-render failed on the demo microphones");
            break;
        }
    out.deleteFile();
    // Seconds of audio per second of wall-clock time: the real-time factor.
    state.counters["realtime_factor"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderDemoConversation)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
} // namespace
} // namespace velmarbench
