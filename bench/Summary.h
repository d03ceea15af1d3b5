// The closing summary of a benchmark run: every case of the audio path against the baseline timed
// in the same run, with the targets it should meet.
#pragma once

#include <benchmark/benchmark.h>

#include <ostream>
#include <vector>

namespace velmarbench
{
/** Shows every run through the display reporter and keeps a copy for the summary. */
class CollectingReporter : public benchmark::BenchmarkReporter
{
public:
    explicit CollectingReporter(benchmark::BenchmarkReporter* displayReporter) : display(displayReporter) {}

    bool ReportContext(const Context& context) override { return display->ReportContext(context); }

    /** Where a case was repeated, the console shows its aggregates; the summary keeps every repetition. */
    void ReportRuns(const std::vector<Run>& report) override
    {
        std::vector<Run> shown;
        for (const auto& run : report)
            if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1)
                shown.push_back(run);
        if (!shown.empty())
            display->ReportRuns(shown);
        runs.insert(runs.end(), report.begin(), report.end());
    }

    void Finalize() override { display->Finalize(); }

    std::vector<Run> runs;

private:
    benchmark::BenchmarkReporter* display;
};

/** Prints one line per case and block size: ns per frame, ratio to the baseline, target met or not. */
void printSummary(const std::vector<benchmark::BenchmarkReporter::Run>& runs, std::ostream& out);
} // namespace velmarbench
