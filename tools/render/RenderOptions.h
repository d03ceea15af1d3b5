// The renderer's command line: what to read, what to write and how to set the processor.
#pragma once

#include "render/AudioFiles.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace velmartools
{
/** One automixer input: the talker's name and the file of their microphone. */
struct Microphone
{
    juce::String name;
    juce::File file;
};

/** An "id=value" pair as typed; checked against the processor's parameters when applied. */
struct ParameterSetting
{
    juce::String id;
    juce::String value;
};

/** One report of an --compare pair: how the comparison calls it, and its file. */
struct ComparedReport
{
    juce::String label;
    juce::File file;
};

struct RenderOptions
{
    static constexpr int kDefaultBlock = 512;
    static constexpr int kMinBlock = 16;
    static constexpr int kMaxBlock = 8192;
    static constexpr int kMaxNameBytes = 47; // a table name field holds 47 bytes and its NUL
    static constexpr int kMaxJobs = 64;
    static constexpr double kMinEarlySeconds = 1.0, kMaxEarlySeconds = 60.0;
    static constexpr int kComparedReports = 2;

    juce::File input;                 // whole-bus mode
    juce::File tableScript;           // with input: a scripted automixer's table for Velmar to follow
    std::vector<Microphone> mics;     // automix mode, one file per microphone
    juce::File multitrack;            // automix mode, one channel per microphone
    juce::StringArray trackNames;     // the multitrack's channels in order; "-" leaves one out
    juce::File output;                // processed audio
    juce::File outDir;                // batch mode: each input rendered on its own into this folder
    std::vector<juce::File> batchInputs; // batch mode: the files (or folders of files) to render
    int jobs = 1;                     // batch mode: files rendered at once
    juce::File dryOutput;             // the automixer's mix before the EQ
    juce::File stateIn, stateOut, report, picture, spectra;
    std::vector<ParameterSetting> parameters;
    int blockSize = kDefaultBlock;
    std::optional<SampleDepth> bits; // the outputs' depth; unset keeps the input's
    bool matchLoudness = false;       // one static gain brings the output to the input's loudness
    bool quiet = false;
    bool help = false;
    bool batchChild = false;          // rendering one file of a batch: progress and result as lines on stdout
    juce::File libraryFolder;         // --library: kept voices from this folder instead of the user's
    bool noLibrary = false;           // --no-library: no kept voice is recalled or kept
    bool keepVoices = false;          // keep every personally named voice in the library at the end
    double earlySeconds = 0.0;        // --early: measure each voice over its first seconds of speech; 0: not
    std::vector<ComparedReport> compared; // --compare: two reports to compare instead of rendering

    bool automix() const { return !mics.empty() || multitrack != juce::File(); }
    bool batch() const { return outDir != juce::File(); }
    bool compare() const { return !compared.empty(); }
};

/** The talkers' names for a multitrack file's channels, in order, with "" for a channel left out:
    the --names given, or "Mic 1", "Mic 2", ... False with a one-line reason when the names do not
    match the channels or leave more microphones than the channel table holds. */
bool multitrackTalkers(const RenderOptions& options, int channels, juce::StringArray& talkers, juce::String& error);

/** Parses the arguments after the program name. False with a one-line reason in error. */
bool parseRenderArguments(const juce::StringArray& args, RenderOptions& options, juce::String& error);

/** The arguments that give every file of a batch the same settings as the batch itself: the
    parameters, state, block size, depth, loudness matching and the library. */
juce::StringArray perFileArguments(const RenderOptions& options);

/** The --help text. */
juce::String renderUsage();
} // namespace velmartools
