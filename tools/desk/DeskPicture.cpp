// velmar-desk: the arguments, the desk played block by block, and the composed picture.
#include "desk/DeskPicture.h"

#include "automix/AutomixEditor.h"
#include "automix/AutomixProcessor.h"
#include "Processor.h"
#include "common/Numbers.h"
#include "qm/Palette.h"
#include "render/AudioFiles.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace velmartools
{
namespace
{
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kMargin = 20;
constexpr int kGap = 16;
constexpr double kLiveSeconds = 0.6; // the end played in real time: the windows' timers run
constexpr double kMsPerSecond = 1000.0;

/** Tells the user one line, under the tool's name. */
void tell(const juce::String& line)
{
    std::cerr << "velmar-desk: " << line << "\n";
}

int fail(const juce::String& why)
{
    tell(why);
    return kExitFailed;
}

/** Draws an editor at its own size, then lets the processor forget it. */
juce::Image drawEditor(juce::AudioProcessor& processor, juce::AudioProcessorEditor& editor)
{
    auto image = editor.createComponentSnapshot(editor.getLocalBounds());
    processor.editorBeingDeleted(&editor);
    return image;
}

bool setMono(juce::AudioProcessor& processor, double rate, int block)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::mono());
    if (!processor.setBusesLayout(layout))
        return false;
    processor.setRateAndBufferSizeDetails(rate, block);
    processor.prepareToPlay(rate, block);
    return true;
}

/** The microphones, mono, at the first one's rate. */
struct Tracks
{
    std::vector<juce::AudioBuffer<float>> mono; // one per microphone, in their order
    double rate = 0.0;
};

/** Reads every microphone; a damaged file is noted and played from what is there, as the
    renderer renders it. False with the reason of the first file that cannot be read. */
bool loadTracks(const std::vector<DeskMic>& mics, Tracks& tracks, juce::String& error)
{
    for (const auto& mic : mics)
    {
        LoadedAudio loaded;
        if (!loadAudio(mic.file, loaded, error))
            return false;
        if (loaded.report.damaged())
            for (const auto& line : damageNotes({mic.file, loaded.report, loaded.sampleRate}))
                tell(line);
        auto mono = toMono(std::move(loaded.samples));
        if (tracks.rate == 0.0)
            tracks.rate = loaded.sampleRate;
        else if (loaded.sampleRate != tracks.rate)
            mono = resample(mono, loaded.sampleRate, tracks.rate);
        tracks.mono.push_back(std::move(mono));
    }
    return true;
}

/** Samples to play: all of the longest track, or its first seconds when a time is given. */
int samplesToPlay(const Tracks& tracks, double seconds)
{
    int length = 0;
    for (const auto& track : tracks.mono)
        length = std::max(length, track.getNumSamples());
    if (seconds > 0.0)
        length = std::min(length, static_cast<int>(seconds * tracks.rate));
    return length;
}

/** The instances in one process, as in a DAW: a QM Automix per microphone, their outputs on one
    bus into Velmar. Members are destroyed in reverse, so the windows close before their processors. */
struct Desk
{
    std::vector<std::unique_ptr<automix::AutomixProcessor>> mixers; // in the microphones' order
    std::unique_ptr<velmar::VelmarProcessor> velmar;
    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors; // the mixers' in their order, then Velmar's
};

/** Makes the instances with mono buses; false with the one that refused. Each Automix takes its
    channel as it is made, in the order of the microphones, before Velmar is made. */
bool makeInstances(const DeskOptions& options, double rate, Desk& desk, juce::String& error)
{
    for (const auto& mic : options.mics)
    {
        auto& mixer = *desk.mixers.emplace_back(std::make_unique<automix::AutomixProcessor>());
        juce::AudioProcessor::TrackProperties track;
        track.name = mic.name;
        mixer.updateTrackProperties(track);
        if (!setMono(mixer, rate, options.blockSize))
        {
            error = "QM Automix refused a mono layout";
            return false;
        }
    }
    desk.velmar = std::make_unique<velmar::VelmarProcessor>();
    if (!setMono(*desk.velmar, rate, options.blockSize))
    {
        error = "Velmar refused a mono layout";
        return false;
    }
    return true;
}

/** Opens every window: they are open while the desk plays, as in a DAW. */
bool openWindows(Desk& desk, juce::String& error)
{
    for (auto& mixer : desk.mixers)
        desk.editors.push_back(std::make_unique<automix::AutomixEditor>(*mixer));
    desk.editors.push_back(std::unique_ptr<juce::AudioProcessorEditor>(desk.velmar->createWindow()));
    if (desk.editors.back() != nullptr)
        return true;
    error = "Velmar has no window";
    return false;
}

/** Lets the windows' timers run for as long as the samples last, at least a millisecond. */
void runWindowsFor(int samples, double rate)
{
    const int ms = std::max(1, juce::roundToInt(kMsPerSecond * samples / rate));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

/** Plays the tracks through the desk, block by block. The last moments play in real time, so
    that the windows' timers follow live channels: a channel whose heartbeat stopped leaves its
    group's share meter, and Velmar's window polls its processor. */
void playDesk(Desk& desk, const Tracks& tracks, int length, int block)
{
    const int liveFrom = std::max(0, length - static_cast<int>(kLiveSeconds * tracks.rate));
    juce::AudioBuffer<float> mic(1, block);
    juce::AudioBuffer<float> bus(1, block);
    juce::MidiBuffer midi;
    for (int at = 0; at < length; at += block)
    {
        const int n = std::min(block, length - at);
        mic.setSize(1, n, false, false, true);
        bus.setSize(1, n, false, false, true);
        bus.clear();
        for (size_t m = 0; m < desk.mixers.size(); ++m)
        {
            const auto& track = tracks.mono[m];
            mic.clear();
            const int available = std::clamp(track.getNumSamples() - at, 0, n);
            if (available > 0)
                mic.copyFrom(0, 0, track, 0, at, available);
            desk.mixers[m]->processBlock(mic, midi);
            bus.addFrom(0, 0, mic, 0, 0, n);
        }
        desk.velmar->processBlock(bus, midi);
        if (at >= liveFrom)
            runWindowsFor(n, tracks.rate);
    }
}

/** Draws every window, closes them as a host does, and lays them out as one picture. */
juce::Image drawDesk(Desk& desk)
{
    std::vector<juce::Image> automixWindows;
    for (size_t m = 0; m < desk.mixers.size(); ++m)
        automixWindows.push_back(drawEditor(*desk.mixers[m], *desk.editors[m]));
    const auto velmarWindow = drawEditor(*desk.velmar, *desk.editors.back());
    desk.editors.clear();
    return composeDesk(automixWindows, velmarWindow);
}

bool writePicture(const juce::File& file, const juce::Image& picture, juce::String& error)
{
    return writeStreamAtomically(
        file, [&](juce::OutputStream& s) { juce::PNGImageFormat().writeImageToStream(picture, s); }, error);
}
} // namespace

bool parseDeskArguments(const juce::StringArray& args, DeskOptions& options, juce::String& error)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "-h" || arg == "--help")
        {
            options.help = true;
            return true;
        }
        if (i + 1 >= args.size())
        {
            error = arg + " needs a value";
            return false;
        }
        const auto value = args[++i];
        if (arg == "--mic")
        {
            const auto name = value.upToFirstOccurrenceOf("=", false, false).trim();
            const auto path = value.fromFirstOccurrenceOf("=", false, false);
            if (!value.containsChar('=') || name.isEmpty() || path.isEmpty())
            {
                error = "--mic takes NAME=FILE, not '" + value + "'";
                return false;
            }
            options.mics.push_back({name, juce::File::getCurrentWorkingDirectory().getChildFile(path)});
        }
        else if (arg == "-o")
        {
            options.picture = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        }
        else if (arg == "--seconds")
        {
            if (!parseNumber(value, options.seconds) || options.seconds < 0.0)
            {
                error = "--seconds takes a number of seconds, not '" + value + "'";
                return false;
            }
        }
        else
        {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (options.mics.empty() || options.mics.size() > 8)
        error = "give one to eight --mic NAME=FILE";
    else if (options.picture == juce::File())
        error = "give -o PICTURE.png";
    return error.isEmpty();
}

juce::String deskUsage()
{
    return R"(velmar-desk: plays microphones through one QM Automix each into Velmar and draws the windows.

Usage: velmar-desk --mic NAME=FILE [--mic NAME=FILE ...] -o PICTURE.png [--seconds S]

  --mic NAME=FILE  a microphone track (WAV, AIFF, FLAC, Ogg Vorbis, MP3) and its track name,
                   which its Automix instance publishes; one to eight, all in group A
  -o FILE          the PNG: the Automix windows beside Velmar's window
  --seconds S      draw after S seconds of the tracks (default: at their end)
)";
}

juce::Image composeDesk(const std::vector<juce::Image>& automixWindows, const juce::Image& velmarWindow)
{
    const int count = static_cast<int>(automixWindows.size());
    const int cellW = count > 0 ? automixWindows.front().getWidth() : 0;
    const int cellH = count > 0 ? automixWindows.front().getHeight() : 0;
    const int columns = std::min(count, 2);
    const int rows = (count + 1) / 2;
    const int leftW = columns * cellW + std::max(columns - 1, 0) * kGap;
    const int leftH = rows * cellH + std::max(rows - 1, 0) * kGap;
    const int width = 2 * kMargin + leftW + (count > 0 ? kGap : 0) + velmarWindow.getWidth();
    const int height = 2 * kMargin + std::max(leftH, velmarWindow.getHeight());

    juce::Image picture(juce::Image::RGB, width, height, true);
    juce::Graphics g(picture);
    g.fillAll(qm::kBg.darker(0.4f));
    for (int i = 0; i < count; ++i)
        g.drawImageAt(automixWindows[static_cast<size_t>(i)], kMargin + (i % 2) * (cellW + kGap),
                      kMargin + (i / 2) * (cellH + kGap));
    g.drawImageAt(velmarWindow, width - kMargin - velmarWindow.getWidth(),
                  kMargin + (height - 2 * kMargin - velmarWindow.getHeight()) / 2);
    return picture;
}

int renderDesk(const DeskOptions& options)
{
    juce::String error;
    if (!checkOutputPath(options.picture, error))
        return fail(error);
    Tracks tracks;
    if (!loadTracks(options.mics, tracks, error))
        return fail(error);
    Desk desk;
    if (!makeInstances(options, tracks.rate, desk, error) || !openWindows(desk, error))
        return fail(error);
    playDesk(desk, tracks, samplesToPlay(tracks, options.seconds), options.blockSize);
    if (!writePicture(options.picture, drawDesk(desk), error))
        return fail(error);
    return kExitDone;
}
} // namespace velmartools
