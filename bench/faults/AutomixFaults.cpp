// automix-faults: a desk of QM Automix instances played in real time on one audio thread, each
// block's page faults (getrusage RUSAGE_THREAD) and duration recorded, while another thread forces
// writeback of the file system that holds the channel table, as the kernel's flusher does. Prints
// how many blocks faulted and the worst block, with and without a fault.
//
//   automix-faults [--seconds S] [--sync-ms MS] [--instances N] [--block SAMPLES]
//
// The shared files go in a fresh folder under $TMPDIR (/var/tmp when unset), which should be on a
// disk file system such as ext4; QM Automix's exchange file goes wherever the plug-in puts it.
#include "automix/AutomixProcessor.h"

#include "support/Signals.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kWarmUpSeconds = 1.0;

struct Options
{
    double seconds = 20.0;
    int syncMs = 1000; // 0: leave writeback to the kernel
    int instances = 4;
    int block = 256;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--seconds")
            options.seconds = std::atof(value);
        else if (flag == "--sync-ms")
            options.syncMs = std::atoi(value);
        else if (flag == "--instances")
            options.instances = std::max(1, std::atoi(value));
        else if (flag == "--block")
            options.block = std::clamp(std::atoi(value), 16, 8192);
    }
    return options;
}

long threadFaults()
{
    struct rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

struct Figures
{
    long blocks = 0;
    long faultingBlocks = 0;
    long faults = 0;
    double worstUs = 0.0;
    double worstFaultingUs = 0.0;
    double worstCleanUs = 0.0;
    std::vector<double> durations;
    std::vector<double> faultingDurations;
};

/** Plays the instances block by block at the real-time pace, a speech-like alternation of loud
    and quiet stretches per instance so that the shares and gains keep moving. */
Figures play(std::vector<std::unique_ptr<automix::AutomixProcessor>>& desk, const Options& options)
{
    const int channels = 1;
    std::vector<std::vector<float>> material;
    for (size_t i = 0; i < desk.size(); ++i)
        material.push_back(testsignals::noise(0.3f, static_cast<int>(kRate), static_cast<std::uint32_t>(i + 1)));
    juce::AudioBuffer<float> buffer(channels, options.block);
    juce::MidiBuffer midi;
    Figures figures;
    const auto period = std::chrono::duration<double>(options.block / kRate);
    const long totalBlocks = static_cast<long>(options.seconds * kRate / options.block);
    const long warmUpBlocks = static_cast<long>(kWarmUpSeconds * kRate / options.block);
    figures.durations.assign(static_cast<size_t>(totalBlocks), 0.0); // touched now, not while measuring
    figures.faultingDurations.assign(static_cast<size_t>(totalBlocks), 0.0);
    figures.faultingDurations.clear(); // keeps its touched capacity
    auto next = std::chrono::steady_clock::now();
    for (long b = -warmUpBlocks; b < totalBlocks; ++b)
    {
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        const long faultsBefore = threadFaults();
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < desk.size(); ++i)
        {
            // Each talker speaks for a second in turn; the others are 30 dB down.
            const bool talking = ((b + warmUpBlocks) * options.block / static_cast<long>(kRate)) % static_cast<long>(desk.size())
                                 == static_cast<long>(i);
            const auto offset = static_cast<size_t>(((b + warmUpBlocks) * options.block) % (static_cast<long>(kRate) - options.block));
            float* out = buffer.getWritePointer(0);
            for (int s = 0; s < options.block; ++s)
                out[s] = material[i][offset + static_cast<size_t>(s)] * (talking ? 1.0f : 0.03f);
            desk[i]->processBlock(buffer, midi);
        }
        const auto end = std::chrono::steady_clock::now();
        const long faults = threadFaults() - faultsBefore;
        const double us = std::chrono::duration<double, std::micro>(end - start).count();
        std::this_thread::sleep_until(next);
        if (b < 0)
            continue; // the first touches of code and buffers are no writeback's doing
        figures.durations[static_cast<size_t>(figures.blocks++)] = us;
        figures.worstUs = std::max(figures.worstUs, us);
        if (faults > 0)
        {
            ++figures.faultingBlocks;
            figures.faults += faults;
            figures.worstFaultingUs = std::max(figures.worstFaultingUs, us);
            if (figures.faultingDurations.size() < figures.faultingDurations.capacity())
                figures.faultingDurations.push_back(us);
        }
        else
            figures.worstCleanUs = std::max(figures.worstCleanUs, us);
    }
    return figures;
}
} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    const char* parent = std::getenv("TMPDIR");
    std::string folder = std::string(parent != nullptr && *parent != 0 ? parent : "/var/tmp") + "/automix-faults-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr)
    {
        std::perror("automix-faults: mkdtemp");
        return 1;
    }
    ::setenv("TMPDIR", folder.c_str(), 1);
    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        std::vector<std::unique_ptr<automix::AutomixProcessor>> desk;
        for (int i = 0; i < options.instances; ++i)
        {
            desk.push_back(std::make_unique<automix::AutomixProcessor>());
            desk.back()->setTalkerName("Talker " + juce::String(i + 1));
            desk.back()->prepareToPlay(kRate, options.block);
        }
        if (desk.front()->channel() < 0)
        {
            std::fprintf(stderr, "automix-faults: no channel: %s\n", desk.front()->problem().toRawUTF8());
            result = 1;
        }
        else
        {
            std::atomic<bool> done{false};
            std::thread flusher([&] {
                const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                while (!done.load() && options.syncMs > 0)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(options.syncMs));
                    ::syncfs(fd); // as `sync -f`: writes back the table's file system
                }
                ::close(fd);
            });
            Figures figures;
            std::thread audio([&] { figures = play(desk, options); });
            audio.join();
            done = true;
            flusher.join();
            const auto median = [](std::vector<double>& values) {
                std::sort(values.begin(), values.end());
                return values.empty() ? 0.0 : values[values.size() / 2];
            };
            std::printf("%d instances, %d-sample blocks at 48 kHz, %.0f s, writeback forced every %d ms%s\n",
                        options.instances, options.block, options.seconds, options.syncMs,
                        options.syncMs > 0 ? "" : " (never: the kernel's own)");
            std::printf("blocks %ld, faulting blocks %ld, faults %ld\n", figures.blocks, figures.faultingBlocks,
                        figures.faults);
            std::printf("block time: median %.1f us, worst %.1f us; faulting blocks: median %.1f us, worst %.1f us; "
                        "worst without a fault %.1f us\n",
                        median(figures.durations), figures.worstUs, median(figures.faultingDurations),
                        figures.worstFaultingUs, figures.worstCleanUs);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
