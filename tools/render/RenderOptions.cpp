// Command-line parsing for velmar-render: every mistake becomes one clear sentence.
#include "render/RenderOptions.h"

#include "qm/ChannelTable.h"
#include "render/ParameterValues.h"

#include <algorithm>
#include <utility>

namespace velmartools
{
// RenderOptions.h states the name limit as a number of its own. If the channel table's name field
// changes size, the build stops here, before checkTalkerName could admit names that the field
// cannot hold.
static_assert(RenderOptions::kMaxNameBytes == qm::ChannelTable::kNameLength);

namespace
{
// juce::File expects an absolute path, so text as typed goes through getChildFile: a relative path
// is resolved against the working directory, an absolute one is kept as it is.
juce::File pathArgument(const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(text);
}

/** Splits "left=right" at the first '='; false when there is none or the left side is empty. */
bool splitPair(const juce::String& text, juce::String& left, juce::String& right)
{
    // indexOfChar gives -1 when there is no '=' and 0 when nothing stands before it; the test
    // below refuses both. Only the first '=' splits, so "Ann=take=2.wav" gives "Ann" and
    // "take=2.wav".
    const int equals = text.indexOfChar('=');
    if (equals <= 0)
        return false;
    left = text.substring(0, equals).trim();
    right = text.substring(equals + 1).trim();
    // A left side of nothing but spaces passes the index test and is empty only after trimming. An
    // empty right side is allowed here, so each caller that needs a value tests for it.
    return left.isNotEmpty();
}

/** A talker name fits the channel table's name field and is not given twice. */
bool checkTalkerName(const juce::String& name, const juce::StringArray& earlier, juce::String& error)
{
    // The limit counts UTF-8 bytes, not characters: 23 letters "é" take 46 bytes and fit, 24 take
    // 48 and are refused.
    if (static_cast<int>(name.getNumBytesAsUTF8()) > RenderOptions::kMaxNameBytes)
        error = "talker name '" + name + "' is longer than " + juce::String(RenderOptions::kMaxNameBytes) + " bytes";
    else if (earlier.contains(name))
        error = "talker name '" + name + "' is given twice";
    // The result is read from error, so error must be empty on entry. parseRenderArguments clears
    // it once at the start, and each failing helper ends the parse before another one runs.
    return error.isEmpty();
}

bool addMicrophone(const juce::String& text, RenderOptions& options, juce::String& error)
{
    juce::String name, path;
    if (!splitPair(text, name, path) || path.isEmpty())
    {
        error = "--mic needs NAME=FILE, got '" + text + "'";
        return false;
    }
    // The names are gathered afresh from the microphones accepted so far, so a duplicate is caught
    // whichever --mic comes first. The comparison is case-sensitive: "Ann" and "ann" are two
    // talkers.
    juce::StringArray earlier;
    for (const auto& mic : options.mics)
        earlier.add(mic.name);
    if (!checkTalkerName(name, earlier, error))
        return false;
    // Order matters: the first microphone's file sets the sample rate of the render, and a
    // microphone's position is its channel in the table.
    options.mics.push_back({name, pathArgument(path)});
    return true;
}

// trackNames keeps this mark as typed, so that its size can still be compared with the file's
// channel count; multitrackTalkers later turns it into an empty name.
constexpr const char* kSkippedTrack = "-";

bool setTrackNames(const juce::String& text, RenderOptions& options, juce::String& error)
{
    // A second --names replaces the first one. The list is stored before it is checked, so after a
    // refusal options holds names that must not be used.
    options.trackNames = juce::StringArray::fromTokens(text, ",", "");
    juce::StringArray earlier;
    for (auto& name : options.trackNames)
    {
        // The loop variable is a reference, so the trimmed name replaces the typed one in options:
        // "Ann, Bob" is stored as "Ann" and "Bob". An empty name, as in "Ann,,Bob", is refused
        // because it would leave unclear which channel was meant.
        name = name.trim();
        if (name.isEmpty())
        {
            error = "--names has an empty name in '" + text + "' (use - to leave a channel out)";
            return false;
        }
        // The skip mark may be repeated, so it bypasses the duplicate check; "-,Ann,-" is valid.
        if (name != kSkippedTrack && !checkTalkerName(name, earlier, error))
            return false;
        earlier.add(name);
    }
    // earlier holds every name by now, skip marks included. "-,-" gives 2 == 2 and is refused; so
    // is an empty text, which yields no names at all and gives 0 == 0.
    if (earlier.size() == std::count(earlier.begin(), earlier.end(), juce::String(kSkippedTrack)))
    {
        error = "--names leaves every channel out";
        return false;
    }
    return true;
}

bool setBlockSize(const juce::String& text, RenderOptions& options, juce::String& error)
{
    // getIntValue reads leading digits and ignores what follows, so "512x" would pass as 512;
    // containsOnly refuses it, along with signs and decimals. An empty text does pass
    // containsOnly, but it reads as 0 and fails the minimum.
    const int value = text.getIntValue();
    if (!text.containsOnly("0123456789") || value < RenderOptions::kMinBlock || value > RenderOptions::kMaxBlock)
    {
        error = "--block must be a whole number from " + juce::String(RenderOptions::kMinBlock) + " to "
                + juce::String(RenderOptions::kMaxBlock) + ", got '" + text + "'";
        return false;
    }
    options.blockSize = value;
    return true;
}

bool setJobs(const juce::String& text, RenderOptions& options, juce::String& error)
{
    // Checked like the block size: digits only, and an empty text reads as 0, which is below 1.
    const int value = text.getIntValue();
    if (!text.containsOnly("0123456789") || value < 1 || value > RenderOptions::kMaxJobs)
    {
        error = "-j must be a whole number from 1 to " + juce::String(RenderOptions::kMaxJobs) + ", got '" + text + "'";
        return false;
    }
    options.jobs = value;
    return true;
}

bool setEarlySeconds(const juce::String& text, RenderOptions& options, juce::String& error)
{
    // Signs and exponents are refused by the character test. Since the minimum is 1.0, an accepted
    // value is above zero, which lets 0.0 in earlySeconds mean that --early was not given: "2.5"
    // is stored, "0.5" is refused.
    const double value = text.getDoubleValue();
    if (!text.containsOnly("0123456789.") || text.isEmpty() || value < RenderOptions::kMinEarlySeconds
        || value > RenderOptions::kMaxEarlySeconds)
    {
        error = "--early must be a number of seconds from " + juce::String(RenderOptions::kMinEarlySeconds, 0) + " to "
                + juce::String(RenderOptions::kMaxEarlySeconds, 0) + ", got '" + text + "'";
        return false;
    }
    options.earlySeconds = value;
    return true;
}

bool addComparedReport(const juce::String& text, RenderOptions& options, juce::String& error)
{
    // Only a third report can be refused here. A missing second one shows up when all arguments
    // have been read, in checkComparison.
    juce::String label, path;
    if (!splitPair(text, label, path) || path.isEmpty())
        error = "--compare needs LABEL=REPORT, got '" + text + "'";
    else if (static_cast<int>(options.compared.size()) == RenderOptions::kComparedReports)
        error = "--compare compares two reports; a third is given ('" + text + "')";
    else
        options.compared.push_back({label, pathArgument(path)});
    return error.isEmpty();
}

bool setBits(const juce::String& text, RenderOptions& options, juce::String& error)
{
    // The parsed depth is stored before it is tested, so a refused text leaves bits unset even if
    // an earlier --bits had set it.
    options.bits = parseSampleDepth(text);
    if (!options.bits)
        error = "--bits must be 16, 24 or 32f, got '" + text + "'";
    return options.bits.has_value();
}

/** The options that take one file name, and where each one goes. */
juce::File* fileOption(const juce::String& flag, RenderOptions& options)
{
    // The array is local, but its pointers lead into the caller's options and stay valid as long
    // as that object does. Two spellings of an option share one field, so the later of -o and
    // --output wins.
    const std::pair<const char*, juce::File*> files[] = {
        {"-o", &options.output},          {"--output", &options.output},     {"--dry-out", &options.dryOutput},
        {"--state-in", &options.stateIn}, {"--state-out", &options.stateOut}, {"--report", &options.report},
        {"--picture", &options.picture},  {"--spectra", &options.spectra},    {"--multitrack", &options.multitrack},
        {"--out-dir", &options.outDir},   {"--library", &options.libraryFolder},
        {"--table", &options.tableScript},
    };
    for (const auto& [name, file] : files)
        if (flag == name)
            return file;
    // Null means "not a file option". parseRenderArguments uses this both as a yes-or-no test and
    // to find the field to fill.
    return nullptr;
}

/** The options that take no value, and what each one turns on. */
bool* switchOption(const juce::String& arg, RenderOptions& options)
{
    // Names are compared whole, and a switch can only be turned on. Switches that contradict each
    // other are both recorded here and refused later by checkLibrary.
    const std::pair<const char*, bool*> switches[] = {
        {"-q", &options.quiet},
        {"--quiet", &options.quiet},
        {"--match-loudness", &options.matchLoudness},
        {"--batch-child", &options.batchChild},
        {"--no-library", &options.noLibrary},
        {"--keep-voices", &options.keepVoices},
    };
    for (const auto& [name, flag] : switches)
        if (arg == name)
            return flag;
    return nullptr;
}

// A default juce::File stands for an option not given. A new single-render output has to be added
// here: otherwise a batch would not refuse it, and a render asked for that output alone would be
// told there is nothing to write.
bool hasSingleRenderOutput(const RenderOptions& options)
{
    return options.output != juce::File() || options.dryOutput != juce::File() || options.report != juce::File()
           || options.stateOut != juce::File() || options.spectra != juce::File() || options.picture != juce::File();
}

/** A render may be run only to keep its talkers' voices. */
bool writesSomething(const RenderOptions& options)
{
    return hasSingleRenderOutput(options) || options.keepVoices;
}

/** A batch renders each input on its own, whole-bus, into its own file named after it. */
bool checkBatch(RenderOptions& options, juce::String& error)
{
    if (options.automix() || options.tableScript != juce::File())
        error = "--out-dir renders files on their own, whole-bus; --mic, --multitrack and --table are for one render";
    else if (hasSingleRenderOutput(options))
        error = "--out-dir writes one output per input, named after it; -o, --dry-out, --report, --state-out, "
                "--spectra and --picture are for a single render";
    else if (options.batchInputs.empty())
        error = "no input: give the files (or folders of files) to render into --out-dir";
    return error.isEmpty();
}

/** The library is the user's, another folder or none; only a library can keep voices. */
bool checkLibrary(const RenderOptions& options, juce::String& error)
{
    if (options.noLibrary && options.libraryFolder != juce::File())
        error = "give --library DIR or --no-library, not both";
    else if (options.noLibrary && options.keepVoices)
        error = "--keep-voices keeps voices in the library, and --no-library turns it off";
    return error.isEmpty();
}

/** A comparison reads two reports and renders nothing; it writes only --report and --picture. */
bool checkComparison(const RenderOptions& options, juce::String& error)
{
    // Files given without an option are still in batchInputs at this point, because checkComplete
    // moves a lone one into input only after the comparison branch has returned.
    const bool renders = options.automix() || options.input != juce::File() || !options.batchInputs.empty()
                         || options.batch();
    // report and picture are left out on purpose: a comparison may write both.
    const bool writesRenderOutputs = options.output != juce::File() || options.dryOutput != juce::File()
                                     || options.stateOut != juce::File() || options.spectra != juce::File();
    if (static_cast<int>(options.compared.size()) != RenderOptions::kComparedReports)
        error = "--compare compares two reports; give it twice, as LABEL=REPORT";
    else if (renders)
        error = "--compare compares two reports and renders nothing; give no audio input";
    else if (writesRenderOutputs)
        error = "--compare writes only --report (JSON) and --picture (PNG)";
    return error.isEmpty();
}

// The order of the checks picks the mode. Library conflicts concern every mode and come first; a
// comparison and a batch then return with their own rules, so what follows deals with a single
// render. options is not const because a lone input file is moved into its field here.
bool checkComplete(RenderOptions& options, juce::String& error)
{
    if (!checkLibrary(options, error))
        return false;
    if (options.compare())
        return checkComparison(options, error);
    if (options.batch())
        return checkBatch(options, error);
    // Only the value is known, not whether -j was typed, so "-j 1" without --out-dir passes as the
    // default.
    if (options.jobs != 1)
    {
        error = "-j runs several files of a batch at once; it needs --out-dir";
        return false;
    }
    if (options.batchInputs.size() > 1)
    {
        error = "more than one input file ('" + options.batchInputs[1].getFileName()
                + "'); use --out-dir DIR to render each one, or --mic NAME=FILE or --multitrack FILE for several "
                  "microphones";
        return false;
    }
    // The parser collects every bare file name in batchInputs. For a single render the one file
    // moves to input and the list is emptied, so that batchInputs is filled only in batch mode.
    if (!options.batchInputs.empty())
        options.input = options.batchInputs.front();
    options.batchInputs.clear();

    // Counts kinds of source, not files: three --mic inputs count as 1 and pass, while one --mic
    // beside a bare file makes 2 and is refused.
    const int sources = (options.input != juce::File() ? 1 : 0) + (options.mics.empty() ? 0 : 1)
                        + (options.multitrack != juce::File() ? 1 : 0);
    // The branches after the first two can rely on exactly one source being given. The microphone
    // limit covers only --mic here; a multitrack's channel count is known once its file is read,
    // so multitrackTalkers checks that one.
    if (sources > 1)
        error = "give one input file, --mic NAME=FILE inputs or --multitrack FILE, not several of them";
    else if (sources == 0)
        error = "no input: give a file to process, --mic NAME=FILE for each microphone or --multitrack FILE";
    else if (!options.trackNames.isEmpty() && options.multitrack == juce::File())
        error = "--names names the channels of a --multitrack file; there is none";
    else if (options.tableScript != juce::File() && options.input == juce::File())
        error = "--table plays its scenario beside one input file (the bus); --mic and --multitrack bring their own "
                "automixer";
    else if (options.tableScript != juce::File() && options.earlySeconds > 0.0)
        error = "--early measures microphones or a whole bus; a --table scenario says nothing of who speaks";
    else if (static_cast<int>(options.mics.size()) > qm::ChannelTable::kChannels)
        error = "at most " + juce::String(qm::ChannelTable::kChannels) + " microphones";
    else if (!writesSomething(options))
        error = "nothing to write: give -o OUT.wav (or --report, --state-out, --spectra, --picture, --keep-voices)";
    return error.isEmpty();
}
} // namespace

// Reads the arguments from left to right and stops at the first mistake; rules between options
// wait for checkComplete, so their order on the command line is free. Repeated single-value
// options overwrite, while microphones, parameters, reports and inputs add up. When this returns
// false, options may be half filled.
bool parseRenderArguments(const juce::StringArray& args, RenderOptions& options, juce::String& error)
{
    error.clear();
    for (int i = 0; i < args.size(); ++i)
    {
        const juce::String& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        // Help skips checkComplete, since "--help" alone has no input and would be refused; the
        // caller must therefore look at options.help first. An earlier mistake still wins, and in
        // "-o -h" the second word is taken as the file name.
        if (arg == "-h" || arg == "--help")
        {
            options.help = true;
            return true;
        }
        if (auto* flag = switchOption(arg, options))
        {
            *flag = true;
            continue;
        }
        // An option whose branch below reads the next argument must be listed here, or as the last
        // word it would read past the end of the list. The value may itself start with a dash, as
        // in "--names -,Ann".
        const bool takesValue = arg == "--mic" || arg == "--param" || arg == "--block" || arg == "--bits"
                                || arg == "--names" || arg == "-j" || arg == "--early" || arg == "--compare"
                                || fileOption(arg, options);
        if (takesValue && !hasValue)
        {
            error = arg + " needs a value";
            return false;
        }
        if (arg == "--mic")
        {
            if (!addMicrophone(args[++i], options, error))
                return false;
        }
        else if (arg == "--param")
        {
            ParameterSetting setting;
            // The index moves only after the checks, so the message can quote the same argument.
            // Whether the id exists and the value suits it is decided later by applyParameter.
            if (!splitPair(args[i + 1], setting.id, setting.value) || setting.value.isEmpty())
            {
                error = "--param needs ID=VALUE, got '" + args[i + 1] + "'";
                return false;
            }
            // The renderer applies these in the order typed, after loading --state-in, so a
            // parameter given here overrides the one in the saved state.
            options.parameters.push_back(setting);
            ++i;
        }
        else if (arg == "--block")
        {
            if (!setBlockSize(args[++i], options, error))
                return false;
        }
        else if (arg == "--names")
        {
            if (!setTrackNames(args[++i], options, error))
                return false;
        }
        else if (arg == "--bits")
        {
            if (!setBits(args[++i], options, error))
                return false;
        }
        else if (arg == "-j")
        {
            if (!setJobs(args[++i], options, error))
                return false;
        }
        else if (arg == "--early")
        {
            if (!setEarlySeconds(args[++i], options, error))
                return false;
        }
        else if (arg == "--compare")
        {
            if (!addComparedReport(args[++i], options, error))
                return false;
        }
        else if (auto* file = fileOption(arg, options))
        {
            *file = pathArgument(args[++i]);
        }
        else if (arg.startsWith("-") && arg.length() > 1)
        {
            error = "unknown option '" + arg + "'";
            return false;
        }
        else
        {
            // Any bare argument is kept in batchInputs, since an --out-dir that makes this a batch
            // may still follow. A single "-" is no option and is taken as a file name.
            options.batchInputs.push_back(pathArgument(arg));
        }
    }
    return checkComplete(options, error);
}

// Called once the multitrack file is loaded, because the channel count comes from it.
bool multitrackTalkers(const RenderOptions& options, int channels, juce::StringArray& talkers, juce::String& error)
{
    const auto file = "'" + options.multitrack.getFullPathName() + "'";
    if (!options.trackNames.isEmpty() && options.trackNames.size() != channels)
    {
        error = "--names gives " + juce::String(options.trackNames.size()) + " names but " + file + " has "
                + juce::String(channels) + " channels";
        return false;
    }
    talkers.clear();
    for (int c = 0; c < channels; ++c)
    {
        // Channels count from 0 and default names from 1, so channel 0 becomes "Mic 1".
        const auto name = options.trackNames.isEmpty() ? "Mic " + juce::String(c + 1) : options.trackNames[c];
        // A skipped channel keeps its place as an empty name, so an index into talkers is still
        // the file's channel number; the renderer passes over the empty ones when it copies
        // microphones.
        talkers.add(name == kSkippedTrack ? juce::String() : name);
    }
    // Only named channels take a place in the table. A file with two channels more than the table
    // holds is accepted once two of them are skipped.
    if (channels - std::count(talkers.begin(), talkers.end(), juce::String()) > qm::ChannelTable::kChannels)
    {
        error = file + " has " + juce::String(channels) + " channels; at most "
                + juce::String(qm::ChannelTable::kChannels) + " microphones (leave some out with --names and -)";
        return false;
    }
    return true;
}

// Writes the settings back in the form parseRenderArguments reads. Joining id and value with '='
// survives the round trip because splitPair cuts at the first one. A setting not added here falls
// back to its default in the per-file renders unless the caller passes it.
juce::StringArray perFileArguments(const RenderOptions& options)
{
    juce::StringArray args;
    for (const auto& setting : options.parameters)
        args.addArray({"--param", setting.id + "=" + setting.value});
    // Full paths keep their meaning whatever the working directory of the process that reads them.
    if (options.stateIn != juce::File())
        args.addArray({"--state-in", options.stateIn.getFullPathName()});
    if (options.blockSize != RenderOptions::kDefaultBlock)
        args.addArray({"--block", juce::String(options.blockSize)});
    // Left out when unset, so that each file keeps its own input's depth. The text must be one
    // that parseSampleDepth accepts.
    if (options.bits)
        args.addArray({"--bits", sampleDepthText(*options.bits)});
    if (options.matchLoudness)
        args.add("--match-loudness");
    if (options.libraryFolder != juce::File())
        args.addArray({"--library", options.libraryFolder.getFullPathName()});
    if (options.noLibrary)
        args.add("--no-library");
    return args;
}

namespace
{
constexpr int kHelpWidth = 89;  // the help text's right margin
// Must equal the width of the "--param ID=VALUE" column in renderUsage, which the first line of
// parameterHelp follows directly.
constexpr int kHelpIndent = 25; // where option descriptions start

/** The parameters and their ranges, wrapped under the --param option. */
juce::String parameterHelp()
{
    const juce::String indent = juce::String::repeatedString(" ", kHelpIndent);
    juce::String text = "set a parameter in its own units:";
    // The first line is already partly filled: 25 columns of option name and 33 characters of
    // introduction leave the column at 58, with room for 31 more.
    int column = kHelpIndent + text.length();
    const auto ranges = parameterRanges();
    for (int i = 0; i < ranges.size(); ++i)
    {
        juce::String piece = " " + ranges[i] + (i + 1 < ranges.size() ? "," : "");
        // The piece is measured with its leading space and comma, so the comma never passes the
        // margin of a line that was not wrapped. From column 58 a piece of 31 characters ends
        // exactly at 89 and stays; one of 32 wraps.
        if (column + piece.length() > kHelpWidth)
        {
            text << "\n" << indent;
            column = kHelpIndent;
            // The leading space only separates neighbours; dropping it aligns the wrapped line
            // with the indent. A piece too long for a whole line is not split and runs past the
            // margin.
            piece = piece.substring(1);
        }
        text << piece;
        column += piece.length();
    }
    return text + "\n";
}
} // namespace

juce::String renderUsage()
{
    // The text is printed exactly as laid out here, line breaks and spaces included. The first
    // literal ends in the middle of the --param line, where parameterHelp continues and closes it
    // with a newline. Parameter ranges come from parameterRanges, but figures such as the default
    // block of 512 and the 1 to 60 seconds of --early are typed by hand and must follow the
    // constants in RenderOptions. Keep the text ASCII, as juce::String expects of a plain char
    // literal.
    return juce::String(R"(usage: velmar-render IN -o OUT.wav [options]
       velmar-render --mic NAME=FILE --mic NAME=FILE ... -o OUT.wav [options]
       velmar-render --multitrack FILE [--names A,B,...] -o OUT.wav [options]
       velmar-render --out-dir DIR [-j N] FILE|FOLDER... [options]
       velmar-render --compare LABEL=REPORT --compare LABEL=REPORT [options]

Runs the Velmar adaptive speech EQ over audio files, offline.

  IN                     process one file as a single voice (the whole bus)
  --mic NAME=FILE        one microphone per talker; a built-in gain-sharing automixer
                         mixes them and publishes its gains and the talkers' names in
                         a private channel table (group A), so Velmar follows each talker
                         by name
  --multitrack FILE      one file with a microphone on each channel, mixed as --mic
  --names A,B,...        the talkers on the multitrack's channels, in order; - leaves a
                         channel out (default: Mic 1, Mic 2, ...)
  --table SCRIPT         with IN: play a velmar-table scenario into the private channel
                         table on the audio's timeline (heartbeats fresh every block), so
                         Velmar follows its channels as it would a live automixer's
  --out-dir DIR          render each FILE on its own (whole-bus) into DIR under its own
                         name (MP3 and Ogg Vorbis become .flac); a FOLDER stands for the
                         audio files in it; a file that fails is reported and skipped
  -j N                   render N files of an --out-dir batch at once (default 1)
  -o, --output FILE      the processed audio: .wav, .aiff or .flac
  --bits 16|24|32f       the depth of the audio outputs (32-bit float in WAV only); by
                         default the input's, 24-bit for MP3 and Ogg Vorbis inputs
  --dry-out FILE         the automixer's mix before the EQ, for comparison
  --match-loudness       one static gain brings the output to the input's integrated
                         loudness (EBU R128): a comparison then hears colour, not level;
                         in 16- and 24-bit outputs a boost stops at full scale
  --param ID=VALUE       )")
           + parameterHelp() + R"(  --block N              processing block size in samples (default 512)
  --state-in FILE        load a saved plug-in state (parameters and learned voices) first
  --state-out FILE       save the plug-in state at the end
  --report FILE          JSON report per voice: frames learned, progress, pitch, the 11
                         gains, spectra before/after, target and deviation
  --spectra FILE         PNG of each voice's spectrum before and after, with its target
  --picture FILE         PNG of the plug-in window at the end, drawn off-screen at the
                         window's own size (works without a display, and under xvfb-run)
  --library DIR          recall kept voices from DIR instead of the user's voice library
                         in $XDG_DATA_HOME/Quillmoor/voices (by default in
                         ~/.local/share/Quillmoor/voices)
  --no-library           recall no kept voice and keep none
  --keep-voices          at the end, keep each talker's voice in the library under its
                         name, or bring its kept copy up to date; "Mic n", unnamed
                         channels and the whole bus name no person and are never kept
  --early S              also measure each voice's deviation over its first S seconds
                         of speech (1 to 60): what the EQ did while it was learning
  --compare LABEL=REPORT given twice: compare the --early deviations of two reports per
                         talker instead of rendering; --report and --picture write the
                         comparison as JSON and as a bar chart
  -q, --quiet            no progress bar and no summary
  -h, --help             this text

Inputs: WAV, AIFF, FLAC, Ogg Vorbis or MP3, mono or stereo. Microphones at another
sample rate than the first one are resampled to it (a note says so). Of a damaged input
(cut short, partly undecodable) only the audio really there is rendered, and NaN or
infinite samples are read as 0: stderr, the report and the batch summary say what is
missing. Outputs appear only when complete, and never in an input's place.
The summary gives the integrated loudness of the input (the automixer's mix in automix
mode) and of the output, and how many times faster than real time the render ran.
Kept voices are recalled by name: a talker whose name the library holds starts from its
kept voice, and the report marks it "fromLibrary". Library files that cannot be read are
skipped with a warning. With --keep-voices, a voice that cannot be kept is one warning;
the exit status is 1 only when none of the voices could be kept.
Exit status: 0 done; 1 failed (in a batch: any file failed); 2 wrong command line, or
an output that would replace an input; 3 done, but from a damaged input (in a batch:
any); 128 + the signal when Ctrl-C (130) or SIGTERM (143) stopped it.
)";
}
} // namespace velmartools
