// The offline host: hosts VelmarProcessor block by block as a DAW would, runs its housekeeping
// on the audio timeline, and in automix mode publishes the automixer's gains, heartbeats and
// names in the real shared channel table before every block.
#include "render/Renderer.h"

#include "Processor.h"
#include "StateFormat.h"
#include "common/Process.h"
#include "qm/ChannelTableWriter.h"
#include "render/AudioFiles.h"
#include "render/EarlyDeviation.h"
#include "render/GainSharingAutomixer.h"
#include "render/Loudness.h"
#include "render/ParameterValues.h"
#include "render/ProgressBar.h"
#include "render/SpectraPicture.h"
#include "render/VoiceReport.h"
#include "table/TableScript.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <unistd.h>
#include <utility>

namespace velmartools
{
namespace
{
constexpr int kAutomixGroup = 1;      // the tool's automixer publishes in group A
constexpr double kPercent = 100.0;
constexpr int kEditorSettleMs = 300;  // lets the editor's 33 ms timers poll the processor

/** The audio to process: one or two bus channels, or one channel per microphone. */
struct Inputs
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    SampleDepth depth = SampleDepth::int16; // the deepest input's
};

class Job
{
public:
    explicit Job(const RenderOptions& renderOptions) : options(renderOptions) {}

    int run()
    {
        const auto started = std::chrono::steady_clock::now();
        if (!checkOutputs() || !loadInputs() || !prepare() || !process() || !writeOutputs())
        {
            std::cerr << "velmar-render: " << error << "\n";
            return failureStatus;
        }
        const bool kept = !options.keepVoices || keepVoices();
        renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (options.batchChild)
            std::cout << "done " << loudnessAndSpeed() << "\n";
        else if (!options.quiet)
            std::cout << summaryText(voices, options.earlySeconds) << "loudness and speed: " << loudnessAndSpeed()
                      << "\n";
        if (!kept)
            return kExitFailed;
        return damaged.empty() ? kExitOk : kExitDamaged;
    }

private:
    void note(const juce::String& text) const
    {
        if (!options.quiet)
            std::cerr << "velmar-render: " << text << "\n";
    }

    /** Said even when quiet, like a damaged input: something the user has to fix. */
    static void warn(const juce::String& text) { std::cerr << "velmar-render: " << text << "\n"; }

    /** The processor starts with the user's library; --library and --no-library replace it.
        What the library skipped is said at once and kept for the report. */
    void chooseLibrary()
    {
        if (options.noLibrary)
            processor.useLibrary(std::nullopt);
        else if (options.libraryFolder != juce::File())
            processor.useLibrary(options.libraryFolder.getFullPathName().toStdString());
        for (const auto& problem : processor.libraryContents().problems)
            warn("voice library: " + juce::String::fromUTF8(problem.c_str()));
    }

    /** Keeps every voice that names a person; the others are passed over without a word, as
        the library would refuse them. False when there were voices to keep and none was kept. */
    bool keepVoices()
    {
        int wanted = 0, kept = 0;
        for (const auto& voice : voices)
        {
            if (!velmar::VoiceLibrary::isPersonalName(voice.name))
                continue;
            wanted += voice.frames >= velmar::kMinFramesToSave ? 1 : 0;
            std::string problem;
            if (processor.keepVoice(voice.slot, problem))
                ++kept;
            else
                warn("'" + voice.name + "' is not kept in the voice library: " + juce::String::fromUTF8(problem.c_str()));
        }
        return wanted == 0 || kept > 0;
    }

    /** Every output can be created and has a known format, before any work is done. */
    bool checkOutputs()
    {
        for (const auto* file : {&options.output, &options.dryOutput, &options.stateOut, &options.report,
                                 &options.spectra, &options.picture})
            if (*file != juce::File() && !checkOutputPath(*file, error))
                return false;
        for (const auto* file : {&options.output, &options.dryOutput})
            if (*file != juce::File() && !checkOutputFormat(*file, options.bits, error))
                return false;
        if (options.dryOutput != juce::File() && !options.automix())
        {
            error = "--dry-out needs --mic or --multitrack inputs (the whole-bus input is already the dry signal)";
            return false;
        }
        return checkNoOutputIsAnInput();
    }

    /** Every output replaces its name's file, so none may be an input, under any name. Only
        --state-out may update the --state-in file, which is read whole before anything is written. */
    bool checkNoOutputIsAnInput()
    {
        std::vector<juce::File> inputs{options.input, options.multitrack, options.stateIn, options.tableScript};
        for (const auto& mic : options.mics)
            inputs.push_back(mic.file);
        for (const auto* output : {&options.output, &options.dryOutput, &options.stateOut, &options.report,
                                   &options.spectra, &options.picture})
            for (const auto& input : inputs)
                if (*output != juce::File() && input != juce::File() && isSameFile(*output, input)
                    && !(output == &options.stateOut && input == options.stateIn))
                {
                    error = "'" + output->getFullPathName() + "' would replace the input '" + input.getFullPathName()
                            + "'; choose another name for the output";
                    failureStatus = kExitUsage;
                    return false;
                }
        return true;
    }

    /** Reads one input file; what is missing from it, or was replaced, is said at once and kept
        for the report. */
    bool load(const juce::File& file, LoadedAudio& loaded)
    {
        if (!loadAudio(file, loaded, error))
            return false;
        if (loaded.report.damaged())
        {
            damaged.push_back({file, loaded.report, loaded.sampleRate});
            for (const auto& line : damageNotes(damaged.back()))
                std::cerr << "velmar-render: " << line << "\n";
        }
        return true;
    }

    bool loadInputs()
    {
        if (options.multitrack != juce::File())
            return loadMultitrack();
        return options.automix() ? loadMicrophones() : loadBus();
    }

    bool loadBus()
    {
        LoadedAudio loaded;
        if (!load(options.input, loaded))
            return false;
        if (loaded.samples.getNumChannels() > 2)
        {
            error = "'" + options.input.getFullPathName() + "' has " + juce::String(loaded.samples.getNumChannels())
                    + " channels; Velmar takes mono or stereo";
            return false;
        }
        inputs.audio = std::move(loaded.samples);
        inputs.sampleRate = loaded.sampleRate;
        inputs.depth = loaded.depth;
        return true;
    }

    bool loadMicrophones()
    {
        std::vector<juce::AudioBuffer<float>> mics;
        for (const auto& mic : options.mics)
        {
            LoadedAudio loaded;
            if (!load(mic.file, loaded))
                return false;
            auto mono = toMono(std::move(loaded.samples));
            inputs.depth = std::max(inputs.depth, loaded.depth);
            if (mics.empty())
                inputs.sampleRate = loaded.sampleRate;
            else if (loaded.sampleRate != inputs.sampleRate)
            {
                note("'" + mic.file.getFileName() + "' is at " + juce::String(loaded.sampleRate) + " Hz; resampled to "
                     + juce::String(inputs.sampleRate) + " Hz like the first microphone");
                mono = resample(mono, loaded.sampleRate, inputs.sampleRate);
            }
            mics.push_back(std::move(mono));
            talkers.add(mic.name);
        }
        gatherMicrophones(mics);
        return true;
    }

    /** Each named channel of one file is one microphone, in the file's order. */
    bool loadMultitrack()
    {
        LoadedAudio loaded;
        if (!load(options.multitrack, loaded))
            return false;
        juce::StringArray names;
        if (!multitrackTalkers(options, loaded.samples.getNumChannels(), names, error))
        {
            failureStatus = kExitUsage;
            return false;
        }
        std::vector<juce::AudioBuffer<float>> mics;
        for (int c = 0; c < names.size(); ++c)
            if (names[c].isNotEmpty())
            {
                mics.emplace_back(1, loaded.samples.getNumSamples());
                mics.back().copyFrom(0, 0, loaded.samples, c, 0, loaded.samples.getNumSamples());
                talkers.add(names[c]);
            }
        inputs.sampleRate = loaded.sampleRate;
        inputs.depth = loaded.depth;
        gatherMicrophones(mics);
        return true;
    }

    /** One bus channel per microphone; shorter microphones are silent for the rest. */
    void gatherMicrophones(const std::vector<juce::AudioBuffer<float>>& mics)
    {
        int length = 0;
        for (const auto& mic : mics)
            length = std::max(length, mic.getNumSamples());
        inputs.audio.setSize(static_cast<int>(mics.size()), length);
        inputs.audio.clear();
        for (size_t m = 0; m < mics.size(); ++m)
            inputs.audio.copyFrom(static_cast<int>(m), 0, mics[m], 0, 0, mics[m].getNumSamples());
    }

    bool prepare()
    {
        if ((options.automix() || tableMode()) && !writer.valid())
        {
            error = "could not create the private channel table under " + juce::String(std::getenv("TMPDIR"));
            return false;
        }
        if (tableMode() && !loadScenario())
            return false;
        chooseLibrary();
        if (options.stateIn != juce::File() && !loadState())
            return false;
        for (const auto& setting : options.parameters)
            if (!applyParameter(processor, setting, error))
                return false;

        const int channels = options.automix() ? 1 : inputs.audio.getNumChannels();
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        if (!processor.setBusesLayout(layout))
        {
            error = "the processor refused a " + juce::String(channels) + "-channel layout";
            return false;
        }
        processor.setRateAndBufferSizeDetails(inputs.sampleRate, options.blockSize);
        processor.prepareToPlay(inputs.sampleRate, options.blockSize);
        return true;
    }

    bool tableMode() const { return options.tableScript != juce::File(); }

    /** The --table scenario, parsed whole before any audio runs; its channels are the voices reported. */
    bool loadScenario()
    {
        const auto& file = options.tableScript;
        if (!file.existsAsFile())
        {
            error = "cannot open the table scenario '" + file.getFullPathName() + "'";
            return false;
        }
        std::vector<ScriptEvent> events;
        if (!parseScript(file.loadFileAsString(), events, error))
        {
            error = "'" + file.getFullPathName() + "': " + error;
            return false;
        }
        for (const auto& event : events)
            if (event.kind == ScriptEvent::Kind::set)
                scenarioChannels.push_back(event.channel);
        std::sort(scenarioChannels.begin(), scenarioChannels.end());
        scenarioChannels.erase(std::unique(scenarioChannels.begin(), scenarioChannels.end()), scenarioChannels.end());
        scenario.emplace(std::move(events), writer);
        return true;
    }

    /** The scenario's table as it stands at this point of the audio, every live heartbeat fresh;
        at its end line its channels leave the table and Velmar goes back to the whole bus. */
    void playScenario(int position)
    {
        if (!scenario || scenario->ended())
            return;
        scenario->advance(position / inputs.sampleRate, juce::Time::getMillisecondCounter());
        if (scenario->ended())
            scenario->clearTouched();
    }

    bool loadState()
    {
        juce::MemoryBlock bytes;
        if (!options.stateIn.existsAsFile() || !options.stateIn.loadFileAsData(bytes))
        {
            error = "cannot open the state file '" + options.stateIn.getFullPathName() + "'";
            return false;
        }
        // The processor ignores bytes that are not its state; the user should hear about it.
        if (!velmar::decodeState(bytes.getData(), static_cast<int>(bytes.getSize())))
        {
            error = "'" + options.stateIn.getFullPathName() + "' is not a saved Velmar state";
            return false;
        }
        processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        return true;
    }

    bool process()
    {
        const int length = inputs.audio.getNumSamples();
        const int channels = options.automix() ? 1 : inputs.audio.getNumChannels();
        output.setSize(channels, length);
        if (options.automix())
            dry.setSize(1, length); // the automixer's mix is the input the output's loudness is compared with
        const auto timerSamples = static_cast<int>(processor.housekeepingPeriodMs * inputs.sampleRate / 1000.0);
        GainSharingAutomixer automixer(inputs.audio.getNumChannels(), inputs.sampleRate);
        std::vector<const float*> micPointers(static_cast<size_t>(inputs.audio.getNumChannels()));
        juce::AudioBuffer<float> block(channels, options.blockSize);
        juce::MidiBuffer midi;
        const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO) != 0;
        int sinceTimer = 0;
        if (options.earlySeconds > 0.0)
            early.emplace(options.automix() ? inputs.audio.getNumChannels() : 1, options.earlySeconds,
                          inputs.sampleRate);

        for (int position = 0; position < length; position += options.blockSize)
        {
            if (interrupted())
                waitForExit(); // no more blocks, nor the housekeeping that would remake the table's folder
            const int n = std::min(options.blockSize, length - position);
            block.setSize(channels, n, false, false, true);
            if (options.automix())
            {
                for (int m = 0; m < inputs.audio.getNumChannels(); ++m)
                    micPointers[static_cast<size_t>(m)] = inputs.audio.getReadPointer(m, position);
                automixer.process(micPointers.data(), n, block.getWritePointer(0));
                publish(automixer);
                dry.copyFrom(0, position, block, 0, 0, n);
            }
            else
            {
                for (int c = 0; c < channels; ++c)
                    block.copyFrom(c, 0, inputs.audio, c, position, n);
                playScenario(position);
            }

            processor.processBlock(block, midi);
            for (int c = 0; c < channels; ++c)
                output.copyFrom(c, position, block, c, 0, n);
            if (early)
            {
                // A microphone's talker speaks when it is the loudest one; the bus is one voice.
                const int channel = speakingChannel(inputs.audio, position, n);
                early->addBlock(options.automix() || channel < 0 ? channel : 0, n, processor.view());
            }

            // A host's message thread runs the processor's housekeeping beside the audio.
            sinceTimer += n;
            if (sinceTimer >= timerSamples)
            {
                sinceTimer -= timerSamples;
                processor.housekeeping();
            }
            const double done = static_cast<double>(position + n) / length;
            if (options.batchChild)
                reportProgress(done);
            else if (showProgress)
                progress.show(done, "rendering");
        }
        progress.finish();
        collectVoices();
        measureLoudness();
        return true;
    }

    /** A batch reads its files' progress from their standard output, a line per percent. */
    void reportProgress(double fraction)
    {
        const int percent = juce::roundToInt(fraction * kPercent);
        if (percent != reportedPercent)
            std::cout << "progress " << percent << std::endl;
        reportedPercent = percent;
    }

    /** The input's and the output's integrated loudness and, when asked, one static gain that
        makes them equal. An integer output would clip a boost past full scale, so the gain stops
        there and a note says how far short of the match it stayed; a float output holds any level. */
    void measureLoudness()
    {
        loudness.inputLufs = integratedLoudness(options.automix() ? dry : inputs.audio, inputs.sampleRate);
        loudness.outputLufs = integratedLoudness(output, inputs.sampleRate);
        if (!options.matchLoudness)
            return;
        if (!loudness.inputLufs || !loudness.outputLufs)
        {
            note("the loudness is not matched: the " + juce::String(loudness.inputLufs ? "output" : "input")
                 + " is too quiet to measure");
            return;
        }
        const auto depth = outputDepth(options.output, options.bits, inputs.depth);
        const auto match = loudnessMatch(*loudness.inputLufs, *loudness.outputLufs,
                                         output.getMagnitude(0, output.getNumSamples()),
                                         depth != SampleDepth::float32);
        output.applyGain(juce::Decibels::decibelsToGain(static_cast<float>(match.gainDb), -1000.0f));
        loudness.matchGainDb = match.gainDb;
        loudness.outputLufs = integratedLoudness(output, inputs.sampleRate);
        if (match.shortfallDb > 0.0)
            note("the loudness match stops " + juce::String(match.shortfallDb, 1)
                 + " dB short: a larger gain would clip the output's peak");
    }

    /** "input -23.1 LUFS, output -23.1 LUFS (matched with +1.2 dB), 312x real time": the speed
        of the whole render, from reading the inputs to the last output written. */
    juce::String loudnessAndSpeed() const
    {
        juce::String text = "input " + loudnessText(loudness.inputLufs) + ", output " + loudnessText(loudness.outputLufs);
        if (loudness.matchGainDb)
            text << " (matched with " << (*loudness.matchGainDb >= 0.0 ? "+" : "")
                 << juce::String(*loudness.matchGainDb, 1) << " dB)";
        const double seconds = inputs.audio.getNumSamples() / inputs.sampleRate;
        if (renderSeconds > 0.0)
            text << ", " << juce::String(juce::roundToInt(seconds / renderSeconds)) << "x real time";
        return text;
    }

    /** What a live automixer does every block: gains, heartbeats and names for each channel. */
    void publish(const GainSharingAutomixer& automixer)
    {
        const auto now = juce::Time::getMillisecondCounter();
        for (int m = 0; m < automixer.numChannels(); ++m)
            writer.setChannel(m, kAutomixGroup, automixer.gain(m), talkers[m].toRawUTF8(), now);
    }

    void collectVoices()
    {
        if (tableMode())
        {
            // A channel of another group never reached Velmar and has no voice to report.
            for (const int channel : scenarioChannels)
                if (!processor.view().profiles[static_cast<size_t>(channel)].name.empty())
                    voices.push_back(summariseVoice(processor.view(), channel, inputs.sampleRate));
            if (processor.view().profiles[velmar::kWholeBusSlot].n > 0)
                voices.push_back(summariseVoice(processor.view(), velmar::kWholeBusSlot, inputs.sampleRate));
        }
        else if (options.automix())
            for (int m = 0; m < talkers.size(); ++m)
                voices.push_back(summariseVoice(processor.view(), m, inputs.sampleRate));
        else
            voices.push_back(summariseVoice(processor.view(), velmar::kWholeBusSlot, inputs.sampleRate));
        if (early)
            for (size_t v = 0; v < voices.size(); ++v)
                voices[v].earlyDeviation = early->deviationDb(static_cast<int>(v), voices[v]);
    }

    bool writeOutputs()
    {
        for (const auto& [file, audio] : {std::pair{&options.output, &output}, std::pair{&options.dryOutput, &dry}})
            if (*file != juce::File()
                && !writeAudio(*file, *audio, inputs.sampleRate, outputDepth(*file, options.bits, inputs.depth), error))
                return false;
        if (options.stateOut != juce::File())
        {
            juce::MemoryBlock state;
            processor.getStateInformation(state);
            if (!writeStreamAtomically(options.stateOut, [&](juce::OutputStream& s) { s.write(state.getData(), state.getSize()); },
                                       error))
                return false;
        }
        if (options.report != juce::File())
        {
            const RenderInfo info{options.automix() ? "automix" : tableMode() ? "table" : "whole-bus", inputs.sampleRate,
                                  inputs.audio.getNumSamples() / inputs.sampleRate, options.blockSize, loudness,
                                  damaged, processor.libraryContents().problems, options.earlySeconds};
            const auto json = reportJson(info, voices);
            if (!writeStreamAtomically(options.report, [&](juce::OutputStream& s) { s << json; }, error))
                return false;
        }
        if (options.spectra != juce::File() && !writePng(options.spectra, drawSpectra(voices)))
            return false;
        return options.picture == juce::File() || writePng(options.picture, editorPicture());
    }

    bool writePng(const juce::File& target, const juce::Image& image)
    {
        if (!image.isValid())
        {
            error = "the plug-in window could not be drawn";
            return false;
        }
        return writeStreamAtomically(
            target, [&](juce::OutputStream& s) { juce::PNGImageFormat().writeImageToStream(image, s); }, error);
    }

    /** The plug-in window as a host would open it, drawn at its own size. */
    juce::Image editorPicture()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createWindow());
        if (editor == nullptr)
            return {};
        juce::MessageManager::getInstance()->runDispatchLoopUntil(kEditorSettleMs);
        auto image = editor->createComponentSnapshot(editor->getLocalBounds());
        processor.editorBeingDeleted(editor.get());
        return image;
    }

    const RenderOptions& options;
    juce::String error;
    velmar::VelmarProcessor processor;
    qm::ChannelTableWriter writer;
    Inputs inputs;
    juce::StringArray talkers; // automix mode: the name of each bus channel's microphone
    std::optional<ScenarioPlayer> scenario; // --table: the scripted automixer
    std::vector<int> scenarioChannels;      // --table: the channels it sets, ascending
    int failureStatus = kExitFailed;
    juce::AudioBuffer<float> output, dry;
    std::vector<VoiceSummary> voices;
    std::vector<DamagedInput> damaged; // inputs cut short, partly undecodable or with NaN samples
    LoudnessFigures loudness;
    std::optional<EarlyDeviation> early; // --early: the EQ each voice heard while it began to speak
    double renderSeconds = 0.0; // reading, processing and writing
    ProgressBar progress;
    int reportedPercent = -1;
};
} // namespace

int render(const RenderOptions& options)
{
    return Job(options).run();
}
} // namespace velmartools
