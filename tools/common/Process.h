// Process-level helpers shared by the tools: a private TMPDIR for the channel table, and
// Ctrl-C / SIGTERM turned into a flag so the tools can clean up before they exit.
#pragma once

#include <juce_core/juce_core.h>

namespace velmartools
{
/** Creates a fresh folder inside the current TMPDIR (or /tmp), points TMPDIR and XDG_RUNTIME_DIR
    at it so that this process's channel table and QM Automix's exchange file are its own, and
    removes the folder with everything in it when destroyed. Must exist before the first
    qm::channelTable() call. */
class PrivateTempFolder
{
public:
    explicit PrivateTempFolder(const char* prefix);
    ~PrivateTempFolder();

    bool valid() const { return folder != juce::File(); }
    const juce::File& get() const { return folder; }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE(PrivateTempFolder)
};

/** Installs the SIGINT and SIGTERM handlers. */
void watchForInterrupt();

/** True once SIGINT or SIGTERM arrived. */
bool interrupted();
} // namespace velmartools
