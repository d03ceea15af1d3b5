// Private temporary folder, the interrupt flag, and the watchdog that ends a process on an
// interrupt after removing what it had not finished.
#include "common/Process.h"

#include "qm/ChannelTable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmartools
{
namespace
{
volatile std::sig_atomic_t interruptSeen = 0; // the signal's number
volatile std::sig_atomic_t watchdogWakeFd = -1;

extern "C" void onInterrupt(int signal)
{
    interruptSeen = signal;
    if (const int fd = watchdogWakeFd; fd >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1); // async-signal-safe
    }
}

/** The paths to remove if an interrupt ends the process. Never destroyed, so that a signal during
    the process's own exit still finds them. */
struct Removals
{
    std::mutex lock;
    std::vector<juce::File> paths;
};

Removals& removals()
{
    static auto* list = new Removals();
    return *list;
}

void addRemoval(const juce::File& path)
{
    const std::lock_guard lock(removals().lock);
    removals().paths.push_back(path);
}

void dropRemoval(const juce::File& path)
{
    const std::lock_guard lock(removals().lock);
    auto& paths = removals().paths;
    if (const auto found = std::find(paths.begin(), paths.end(), path); found != paths.end())
        paths.erase(found);
}

[[noreturn]] void removeAndExit(const std::string& program)
{
    const int signal = interruptSeen;
    auto& list = removals();
    list.lock.lock(); // kept to the end: nothing is registered or released after this
    // The working thread may be inside a step that makes a file again (the processor following
    // its channel table remakes a removed private folder) until it sees the interrupt and stops;
    // so whatever is still there is removed again, a few times, until nothing is left.
    constexpr int kAttempts = 40;
    constexpr auto kPause = std::chrono::milliseconds(5);
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        bool left = false;
        for (const auto& path : list.paths)
        {
            if (path.isDirectory())
                path.deleteRecursively();
            else
                path.deleteFile();
            left = left || path.exists();
        }
        if (!left && attempt > 0)
            break;
        std::this_thread::sleep_for(kPause);
    }
    const auto line = program + ": stopped by " + signalName(signal) + "; unfinished outputs removed\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(128 + signal);
}
} // namespace

PrivateTempFolder::PrivateTempFolder(const char* prefix)
{
    std::string pattern = qm::temporaryFolder();
    pattern += "/";
    pattern += prefix;
    pattern += "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return;
    ::setenv("TMPDIR", pattern.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    folder = juce::File(juce::String::fromUTF8(pattern.c_str()));
    addRemoval(folder);
}

PrivateTempFolder::~PrivateTempFolder()
{
    if (!valid())
        return;
    folder.deleteRecursively();
    dropRemoval(folder);
}

RemoveOnInterrupt::RemoveOnInterrupt(const juce::File& file) : path(file)
{
    addRemoval(path);
}

RemoveOnInterrupt::~RemoveOnInterrupt()
{
    dropRemoval(path);
}

void watchForInterrupt()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void ignoreClosedPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

bool interrupted()
{
    return interruptSeen != 0;
}

void waitForExit()
{
    for (;;)
        ::pause();
}

int interruptSignal()
{
    return interruptSeen;
}

const char* signalName(int signal)
{
    return signal == SIGINT ? "SIGINT (Ctrl-C)" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "a signal";
}

void exitOnInterrupt(const char* program)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::thread([readEnd = fds[0], name = std::string(program)] {
        char byte = 0;
        while (::read(readEnd, &byte, 1) < 0 && errno == EINTR)
        {
        }
        removeAndExit(name);
    }).detach();
    watchdogWakeFd = fds[1];
    if (interrupted()) // arrived before the watchdog listened
        onInterrupt(interruptSeen);
}
} // namespace velmartools
