// Private temporary folder and interrupt flag.
#include "common/Process.h"

#include "qm/ChannelTable.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace velmartools
{
namespace
{
volatile std::sig_atomic_t interruptSeen = 0;

extern "C" void onInterrupt(int)
{
    interruptSeen = 1;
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
}

PrivateTempFolder::~PrivateTempFolder()
{
    if (valid())
        folder.deleteRecursively();
}

void watchForInterrupt()
{
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

bool interrupted()
{
    return interruptSeen != 0;
}
} // namespace velmartools
