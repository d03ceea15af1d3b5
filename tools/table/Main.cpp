// velmar-table: shows the automixer's shared channel table as Velmar sees it, and plays scripted
// automixer scenarios into it so Velmar can be tried in a DAW without an automixer.
#include "common/Process.h"
#include "qm/Utf8.h"
#include "table/TableScript.h"
#include "table/TableView.h"

#include <iostream>
#include <unistd.h>

namespace
{
// Command-line entry to the shared channel table. main checks the arguments and hands over to
// show, which prints the table once or repeatedly, or to simulate, which parses a script and plays
// it into the table in real time. Both loops poll the interrupt flag that main sets up beforehand,
// so Ctrl-C ends them in an orderly way. Results go to standard output and failures to standard
// error, and each command's return value becomes the exit status.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kWatchMs = 250; // refresh period of show --watch
constexpr double kMsPerSecond = 1000.0;

// The 250 ms and 50 ms in this text are typed in, so they must be changed along with kWatchMs and
// the player's kBeatMs.
const char* const kUsage = R"(usage: velmar-table show [--watch]
       velmar-table simulate SCRIPT [--loop] [--quiet]

show       prints the shared channel table once (or every 250 ms with --watch, until Ctrl-C):
           the channels in a group or with a recent heartbeat, and per group whether a Velmar
           set to that group follows an automixer. It only reads the table and never creates
           it; with no table file it says so and exits with status 0. A table Velmar would not
           use (another user's, writable by others, a link) is named with the failed check,
           whose file or folder it is, and what to do about it.
simulate   plays a scenario into the table in real time, with heartbeats every 50 ms, as an
           automixer would; Ctrl-C or the script's end line stops it and takes its channels
           out of the table. --loop starts the script again at its end line.

The table is $TMPDIR/Quillmoor/voices_v1.bin (/tmp when TMPDIR is unset).
Exit status: 0 done, 1 failed (a table Velmar cannot use, or a bad script), 2 wrong command line.

)";

// Returns the status it was given, so that a caller can report and leave in one statement.
int fail(const juce::String& message, int status = kExitFailed)
{
    std::cerr << "velmar-table: " << message << "\n";
    return status;
}

/** One look at the table; a failure status when there is nothing Velmar could use. */
int showOnce(bool clearScreen)
{
    qm::ChannelTable table{};
    const auto check = qm::readChannelTableFile(table);
    const auto file = qm::displayText(check.file);
    // Cleared only after the table has been read, and before the result is examined, so a message
    // about a missing table also replaces the previous display.
    if (clearScreen)
        std::cout << "\x1b[H\x1b[2J"; // home and clear, for a steady --watch display
    switch (check.result)
    {
    // Not a failure: the status is 0, so show --watch keeps running and picks the table up once it
    // appears.
    case qm::ChannelTableCheck::Result::missing:
        std::cout << "no channel table at " << file
                  << "\nno automixer has published one here: Velmar treats its bus as one voice\n";
        return kExitOk;
    case qm::ChannelTableCheck::Result::wrongSize:
        return fail(file + " is not 3840 bytes: not a channel table (Velmar would replace it)");
    case qm::ChannelTableCheck::Result::refused:
        return fail("Velmar cannot use " + file + " and treats its bus as one voice: " + qm::displayText(qm::explanation(check)));
    case qm::ChannelTableCheck::Result::ok:
        break;
    }
    // The time comes from the same millisecond counter that simulate stamps its heartbeats with.
    // The flush makes each look appear at once, even through a pipe.
    std::cout << "channel table " << file << "\n\n"
              << velmartools::describeTable(table, juce::Time::getMillisecondCounter()) << std::flush;
    return kExitOk;
}

int show(bool watch)
{
    if (!watch)
        return showOnce(false);
    // Escape codes would litter a file or pipe, so there each look is followed by an empty line
    // instead of clearing the screen.
    const bool terminal = ::isatty(STDOUT_FILENO) != 0;
    while (!velmartools::interrupted())
    {
        if (const int status = showOnce(terminal); status != kExitOk)
            return status;
        if (!terminal)
            std::cout << "\n";
        juce::Thread::sleep(kWatchMs);
    }
    return kExitOk;
}

int simulate(const juce::File& script, bool loop, bool quiet)
{
    if (!script.existsAsFile())
        return fail("cannot open the script '" + script.getFullPathName() + "'");
    std::vector<velmartools::ScriptEvent> events;
    juce::String error;
    // Parsed before the writer below exists, so a bad script is refused without touching the
    // table.
    if (!velmartools::parseScript(script.loadFileAsString(), events, error))
        return fail(script.getFileName() + ": " + error);

    qm::ChannelTableWriter writer;
    const auto check = qm::writableChannelTableCheck(); // its path, and why the mapping failed if it did
    const auto file = qm::displayText(check.file);
    if (!writer.valid())
        return fail("cannot create or map the channel table " + file + ": " + qm::displayText(qm::explanation(check)));
    velmartools::ScenarioPlayer player(std::move(events), writer);
    // length() is -1 without an end line and 0 when it is at time 0. The latter would rewind for
    // ever without reaching the sleep below.
    if (loop && player.length() <= 0.0)
        return fail("--loop needs a script whose end line comes after time 0");
    if (!quiet)
        std::cout << "playing " << script.getFileName() << " into " << file
                  << (player.length() < 0.0 ? " (no end line: Ctrl-C stops)" : "") << "\n";

    auto start = juce::Time::getMillisecondCounterHiRes();
    while (!velmartools::interrupted())
    {
        const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) / kMsPerSecond;
        player.advance(seconds, juce::Time::getMillisecondCounter());
        if (player.ended())
        {
            if (!loop)
                break;
            // The clock restarts with the script, and skipping the sleep plays the events at time
            // 0 straight away. rewind does not clear channels, so those still live carry over into
            // the next pass.
            player.rewind();
            start = juce::Time::getMillisecondCounterHiRes();
            continue;
        }
        // Each advance sends one heartbeat per live channel, so this sleep sets the heartbeat
        // period. It also means an event can play up to about one period late.
        juce::Thread::sleep(static_cast<int>(velmartools::ScenarioPlayer::kBeatMs));
    }
    // Reached both at the end line and after Ctrl-C, so the channels set by the script are cleared
    // either way.
    player.clearTouched();
    if (!quiet)
        std::cout << "done; the script's channels are out of the table\n";
    return kExitOk;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    // Help is recognised anywhere on the line. Asking for it succeeds, whereas giving no arguments
    // prints the same text with the usage status.
    if (args.isEmpty() || args.contains("-h") || args.contains("--help"))
    {
        std::cout << kUsage << velmartools::scriptHelp();
        return args.isEmpty() ? kExitUsage : kExitOk;
    }
    velmartools::watchForInterrupt();

    const juce::String command = args[0];
    if (command == "show")
    {
        if (args.size() > 2 || (args.size() == 2 && args[1] != "--watch"))
            return fail("show takes only --watch", kExitUsage);
        return show(args.size() == 2);
    }
    if (command == "simulate")
    {
        // An empty File means no script has been named yet, so a second plain word, like an
        // unknown option, falls through to the error.
        juce::File script;
        bool loop = false, quiet = false;
        for (int i = 1; i < args.size(); ++i)
        {
            if (args[i] == "--loop")
                loop = true;
            else if (args[i] == "--quiet" || args[i] == "-q")
                quiet = true;
            else if (script == juce::File() && !args[i].startsWith("-"))
                script = juce::File::getCurrentWorkingDirectory().getChildFile(args[i]);
            else
                return fail("unexpected argument '" + args[i] + "' for simulate", kExitUsage);
        }
        if (script == juce::File())
            return fail("simulate needs a SCRIPT file", kExitUsage);
        return simulate(script, loop, quiet);
    }
    return fail("unknown command '" + command + "' (show or simulate)", kExitUsage);
}
