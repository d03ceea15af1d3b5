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
    auto fail = [](const juce::String& why) {
        std::cerr << "velmar-desk: " << why << "\n";
        return kExitFailed;
    };

    if (juce::String error; !checkOutputPath(options.picture, error))
        return fail(error);

    std::vector<juce::AudioBuffer<float>> tracks;
    double rate = 0.0;
    for (const auto& mic : options.mics)
    {
        LoadedAudio loaded;
        juce::String error;
        if (!loadAudio(mic.file, loaded, error))
            return fail(error);
        if (loaded.report.damaged()) // drawn from what is there, as the renderer renders it
            for (const auto& line : damageNotes({mic.file, loaded.report, loaded.sampleRate}))
                std::cerr << "velmar-desk: " << line << "\n";
        auto mono = toMono(std::move(loaded.samples));
        if (rate == 0.0)
            rate = loaded.sampleRate;
        else if (loaded.sampleRate != rate)
            mono = resample(mono, loaded.sampleRate, rate);
        tracks.push_back(std::move(mono));
    }
    int length = 0;
    for (const auto& track : tracks)
        length = std::max(length, track.getNumSamples());
    if (options.seconds > 0.0)
        length = std::min(length, static_cast<int>(options.seconds * rate));

    // Each instance takes its channel as it is made, in the order of the tracks.
    const int block = options.blockSize;
    std::vector<std::unique_ptr<automix::AutomixProcessor>> mixers;
    for (const auto& mic : options.mics)
    {
        auto& mixer = *mixers.emplace_back(std::make_unique<automix::AutomixProcessor>());
        juce::AudioProcessor::TrackProperties track;
        track.name = mic.name;
        mixer.updateTrackProperties(track);
        if (!setMono(mixer, rate, block))
            return fail("QM Automix refused a mono layout");
    }
    VelmarProcessor velmar;
    if (!setMono(velmar, rate, block))
        return fail("Velmar refused a mono layout");

    // The windows are open while the desk plays, as in a DAW. The last moments play in real
    // time, so that the windows' timers follow live channels: a channel whose heartbeat stopped
    // leaves its group's share meter, and Velmar's window polls its processor.
    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
    for (auto& mixer : mixers)
        editors.push_back(std::make_unique<automix::AutomixEditor>(*mixer));
    editors.push_back(std::unique_ptr<juce::AudioProcessorEditor>(velmar.createWindow()));
    if (editors.back() == nullptr)
        return fail("Velmar has no window");
    const int liveFrom = std::max(0, length - static_cast<int>(kLiveSeconds * rate));

    juce::AudioBuffer<float> mic(1, block);
    juce::AudioBuffer<float> bus(1, block);
    juce::MidiBuffer midi;
    for (int at = 0; at < length; at += block)
    {
        const int n = std::min(block, length - at);
        mic.setSize(1, n, false, false, true);
        bus.setSize(1, n, false, false, true);
        bus.clear();
        for (size_t m = 0; m < mixers.size(); ++m)
        {
            mic.clear();
            const int available = std::clamp(tracks[m].getNumSamples() - at, 0, n);
            if (available > 0)
                mic.copyFrom(0, 0, tracks[m], 0, at, available);
            mixers[m]->processBlock(mic, midi);
            bus.addFrom(0, 0, mic, 0, 0, n);
        }
        velmar.processBlock(bus, midi);
        if (at >= liveFrom)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(std::max(1, juce::roundToInt(1000.0 * n / rate)));
    }

    std::vector<juce::Image> windows;
    for (size_t m = 0; m < mixers.size(); ++m)
        windows.push_back(drawEditor(*mixers[m], *editors[m]));
    const auto velmarWindow = drawEditor(velmar, *editors.back());
    editors.clear();

    juce::String error;
    const auto picture = composeDesk(windows, velmarWindow);
    if (!writeStreamAtomically(
            options.picture, [&](juce::OutputStream& s) { juce::PNGImageFormat().writeImageToStream(picture, s); },
            error))
        return fail(error);
    return kExitDone;
}
} // namespace velmartools
