// Benchmark entry: a private temporary folder (so no automixer's real channel table is read), one
// JUCE initialiser for the run, the benchmarks, then the audio path's summary.
#include "Summary.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace
{
/** Points TMPDIR at a fresh folder for the run and removes it afterwards. */
class PrivateTemporaryFolder
{
public:
    PrivateTemporaryFolder()
    {
        std::string dir = "/tmp/velmar-bench-XXXXXX";
        if (::mkdtemp(dir.data()) == nullptr)
            return;
        path = dir;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }

    ~PrivateTemporaryFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }

private:
    std::filesystem::path path;
};
} // namespace

int main(int argc, char** argv)
{
    const PrivateTemporaryFolder temporaryFolder;
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    velmarbench::CollectingReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    velmarbench::printSummary(reporter.runs, std::cout);
    benchmark::Shutdown();
    return 0;
}
