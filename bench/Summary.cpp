// The summary table: best of the repetitions, ratios to the same run's baseline, targets.
#include "Summary.h"

#include "Counters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace velmarbench
{
namespace
{
using Run = benchmark::BenchmarkReporter::Run;

constexpr double kNanosecond = 1e-9;
constexpr double kMillisecond = 1e-3;
constexpr double kPercent = 100.0;

/** A case measured against the baseline, or against the steady EQ at the same block size. */
struct Case
{
    const char* function;
    const char* label;
    double limit;      // the ratio the case should stay under
    bool againstSteady; // false: against the baseline
    double smallBlockLimit = 0.0; // at kSmallBlock frames and under, if not 0: per-block costs weigh more
    int judgedBlock = 0;          // if not 0: the target holds at this block size, the others are shown
};

constexpr int kSmallBlock = 32;

constexpr const char* kBaseline = "BM_Baseline";
constexpr const char* kSteady = "BM_Steady";
const Case kCases[] = {
    {"BM_Flat", "flat and idle", 0.1, false, 0.15},
    {"BM_FlatBypassed", "flat and idle, bypassed (no analysis)", 0.1, false},
    {kSteady, "steady EQ", 1.3, false},
    {"BM_BankSteady", "steady EQ, the bank alone (no analysis)", 1.3, false},
    {"BM_BankSteady128", "the same with the 128-bit kernels only", 1.3, false},
    {"BM_Gliding", "gliding", 2.0, false},
    {"BM_Learning", "learning a talker", 2.0, true},
    {"BM_AutomixMono", "QM Automix, one instance of a 16-channel group, mono", 0.1, false, 0.0, 64},
    {"BM_AutomixStereo", "QM Automix, one instance of a 16-channel group, stereo", 0.1, false, 0.0, 64},
};

constexpr const char* kDesk = "BM_Desk";

constexpr const char* kWorstBlock = "BM_WorstBlock";
constexpr int kWorstBlockTargetSize = 32;
constexpr double kWorstBlockLimit = 0.05; // of the block's real-time duration

/** Each benchmark's counters by block size. The figure of a case is its best repetition: a slow
 *  moment of the shared machine only ever adds time, so the best passes of two cases are the ones
 *  taken nearest to the same conditions. */
class Results
{
public:
    explicit Results(const std::vector<Run>& runs)
    {
        for (const auto& run : runs)
        {
            auto& entry = entries[{run.run_name.function_name, std::atoi(run.run_name.args.c_str())}];
            if (run.error_occurred)
                entry.error = run.error_message;
            else if (run.run_type == Run::RT_Iteration)
                entry.repetitions.push_back(run.counters);
            else if (run.aggregate_name == "median") // all a run shows when it reports aggregates only
                entry.median = run.counters;
        }
    }

    /** The best repetition's value: the lowest, or for a counter where more is better the highest.
        A run that kept only aggregates (--benchmark_report_aggregates_only) gives its median. */
    std::optional<double> counter(const std::string& function, int blockSize, const std::string& name) const
    {
        const auto values = sorted(function, blockSize, name);
        if (values.empty())
            return medianAggregate(function, blockSize, name);
        return higherIsBetter(name) ? values.back() : values.front();
    }

    /** How far the median repetition lies behind the best, as a fraction; 0 for a single one. */
    double spread(const std::string& function, int blockSize, const std::string& name) const
    {
        const auto values = sorted(function, blockSize, name);
        if (values.size() < 2)
            return 0.0;
        const double median = values[values.size() / 2];
        const double best = higherIsBetter(name) ? values.back() : values.front();
        return best != 0.0 ? std::abs(median / best - 1.0) : 0.0;
    }

    std::optional<double> nanosecondsPerFrame(const std::string& function, int blockSize) const
    {
        const auto seconds = counter(function, blockSize, kPerFrame);
        return seconds ? std::optional<double>(*seconds / kNanosecond) : std::nullopt;
    }

    std::string error(const std::string& function, int blockSize) const
    {
        const auto found = entries.find({function, blockSize});
        return found == entries.end() ? std::string() : found->second.error;
    }

    std::vector<int> blockSizes(const std::string& function) const
    {
        std::vector<int> sizes;
        for (const auto& [key, entry] : entries)
            if (key.first == function)
                sizes.push_back(key.second);
        return sizes; // the map keeps them in ascending order
    }

private:
    struct Entry
    {
        std::vector<benchmark::UserCounters> repetitions;
        benchmark::UserCounters median; // the library's, where it kept no repetition
        std::string error;
    };

    static bool higherIsBetter(const std::string& name) { return name == kRealtimeFactor; }

    std::vector<double> sorted(const std::string& function, int blockSize, const std::string& name) const
    {
        std::vector<double> values;
        const auto found = entries.find({function, blockSize});
        if (found == entries.end() || !found->second.error.empty())
            return values;
        for (const auto& counters : found->second.repetitions)
            if (const auto c = counters.find(name); c != counters.end())
                values.push_back(c->second.value);
        std::sort(values.begin(), values.end());
        return values;
    }

    std::optional<double> medianAggregate(const std::string& function, int blockSize, const std::string& name) const
    {
        const auto found = entries.find({function, blockSize});
        if (found == entries.end() || !found->second.error.empty())
            return std::nullopt;
        const auto c = found->second.median.find(name);
        return c == found->second.median.end() ? std::nullopt : std::optional<double>(c->second.value);
    }
    std::map<std::pair<std::string, int>, Entry> entries;
};

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0, double d = 0.0)
{
    char text[160];
    std::snprintf(text, sizeof(text), pattern, a, b, c, d);
    return text;
}

void printCase(const Results& results, const Case& c, int size, double baseline, std::ostream& out)
{
    const auto figure = results.nanosecondsPerFrame(c.function, size);
    const auto error = results.error(c.function, size);
    if (!figure && error.empty())
        return; // filtered out of this run
    out << "  " << c.label << ", " << size << ": ";
    if (!figure)
    {
        out << "failed: " << error << "\n";
        return;
    }
    const double ratio = *figure / baseline;
    out << format("%.1f ns/frame (spread %.0f %%), %.2fx baseline", *figure,
                  results.spread(c.function, size, kPerFrame) * kPercent, ratio);
    if (c.againstSteady)
    {
        const auto steady = results.nanosecondsPerFrame(kSteady, size);
        if (!steady)
        {
            out << " (no steady EQ figure to compare with)\n";
            return;
        }
        const double toSteady = *figure / *steady;
        out << format(", %.2fx steady EQ (target <= %.1fx steady EQ: ", toSteady, c.limit)
            << verdict(toSteady <= c.limit) << ")\n";
        return;
    }
    if (c.judgedBlock != 0 && size != c.judgedBlock)
    {
        out << "\n";
        return;
    }
    const double limit = size <= kSmallBlock && c.smallBlockLimit > 0.0 ? c.smallBlockLimit : c.limit;
    out << format(" (target <= %.2gx: ", limit) << verdict(ratio <= limit) << ")\n";
}

void printWorstBlocks(const Results& results, std::ostream& out)
{
    for (int size : results.blockSizes(kWorstBlock))
    {
        out << "  worst block (analysis frame, pitch search, curve update), " << size << ": ";
        const auto micros = results.counter(kWorstBlock, size, kBlockTime);
        const auto share = results.counter(kWorstBlock, size, kRealtimeShare);
        if (!micros || !share)
        {
            out << "failed: " << results.error(kWorstBlock, size) << "\n";
            continue;
        }
        out << format("%.1f us, %.1f %% of its %.3f ms", *micros, *share * kPercent,
                      size / kRate / kMillisecond);
        if (size == kWorstBlockTargetSize)
            out << format(" (target <= %.0f %%: ", kWorstBlockLimit * kPercent) << verdict(*share <= kWorstBlockLimit)
                << ")";
        out << "\n";
    }
}
void printDesk(const Results& results, std::ostream& out)
{
    for (int size : results.blockSizes(kDesk))
    {
        out << "  desk (16 QM Automix tracks into Velmar, mono, demo microphones), " << size << ": ";
        const auto automix = results.counter(kDesk, size, kDeskAutomixPerFrame);
        const auto velmar = results.counter(kDesk, size, kDeskVelmarPerFrame);
        const auto realtime = results.counter(kDesk, size, kRealtimeFactor);
        if (!automix || !velmar || !realtime)
        {
            out << "failed: " << results.error(kDesk, size) << "\n";
            continue;
        }
        out << format("the 16 Automix %.1f ns/frame, Velmar %.1f ns/frame, %.2fx (target: the 16 below the one "
                      "Velmar: ",
                      *automix, *velmar, *automix / *velmar)
            << verdict(*automix < *velmar) << format("), %.0fx real time\n", *realtime);
    }
}
} // namespace

void printSummary(const std::vector<Run>& runs, std::ostream& out)
{
    const Results results(runs);
    const auto sizes = results.blockSizes(kBaseline);
    if (sizes.empty() && results.blockSizes(kWorstBlock).empty() && results.blockSizes(kDesk).empty())
        return; // a filtered run without the audio path

    out << "\nAudio path at 48 kHz stereo, the best of each case's repetitions against the baseline's"
           " best in this run (spread: the median repetition behind the best):\n";
    for (int size : sizes)
    {
        const auto baseline = results.nanosecondsPerFrame(kBaseline, size);
        if (!baseline)
            continue;
        out << format("  baseline (bare 11-section cascade), %.0f: %.1f ns/frame (spread %.0f %%)\n", size, *baseline,
                      results.spread(kBaseline, size, kPerFrame) * kPercent);
        for (const auto& c : kCases)
            printCase(results, c, size, *baseline, out);
    }
    printWorstBlocks(results, out);
    printDesk(results, out);
}
} // namespace velmarbench
