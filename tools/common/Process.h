// Process-level helpers shared by the tools: a private TMPDIR for the channel table, Ctrl-C and
// SIGTERM turned into a flag, and a watchdog that ends a process on them whatever it is doing.
#pragma once

#include <juce_core/juce_core.h>

namespace velmartools
{
/** Creates a fresh folder inside the current TMPDIR (or /tmp), points TMPDIR and XDG_RUNTIME_DIR
    at it so that this process's channel table and QM Automix's exchange file are its own, and
    removes the folder with everything in it when destroyed, or when an interrupt ends the process
    (see exitOnInterrupt()). Must exist before the first qm::channelTable() call. */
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

/** Installs the handlers: SIGINT, SIGTERM and SIGHUP set the flag interrupted() reads. */
void watchForInterrupt();

/** A closed pipe no longer kills the process: writes to it fail instead, so a program whose
    output is piped into head still finishes its work and cleans up. */
void ignoreClosedPipes();

/** True once SIGINT, SIGTERM or SIGHUP arrived. */
bool interrupted();

/** Called by a working thread that has seen interrupted(): it touches nothing more and waits for
    the interrupt's own thread to remove the unfinished outputs and end the process. */
[[noreturn]] void waitForExit();

/** The signal that interrupted the process, 0 before one arrived. */
int interruptSignal();

/** "SIGINT (Ctrl-C)", "SIGTERM" or "SIGHUP". */
const char* signalName(int signal);

/** From now on an interrupt ends the process at once, whatever it is doing (reading a file that
    does not end, parsing, writing): a watchdog thread removes every path registered with a
    RemoveOnInterrupt, says so on stderr after the program's name and exits with 128 plus the
    signal's number. Needs watchForInterrupt() first. */
void exitOnInterrupt(const char* program);

/** A file, or a folder with everything in it, that the watchdog removes if an interrupt ends the
    process while this object lives. */
class RemoveOnInterrupt
{
public:
    explicit RemoveOnInterrupt(const juce::File& path);
    ~RemoveOnInterrupt();

private:
    juce::File path;

    JUCE_DECLARE_NON_COPYABLE(RemoveOnInterrupt)
};
} // namespace velmartools
