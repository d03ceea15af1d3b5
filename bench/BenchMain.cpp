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
std::filesystem::path privateFolder;

/** Points TMPDIR at a fresh folder for the run; it goes at exit, also when the library exits early. */
void usePrivateTemporaryFolder()
{
    std::string dir = "/tmp/velmar-bench-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr)
        return;
    privateFolder = dir;
    ::setenv("TMPDIR", dir.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(privateFolder, ignored);
    });
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv); // may exit on a bad flag: nothing to clean up yet
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    usePrivateTemporaryFolder(); // before any processor maps the table
    const juce::ScopedJuceInitialiser_GUI juce;

    velmarbench::CollectingReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    velmarbench::printSummary(reporter.runs, std::cout);
    benchmark::Shutdown();
    return 0;
}
