// VelmarProcessor: parameters, buses and their routing into the engine, the host's questions
// and the 100 ms housekeeping.
#include "Processor.h"

#include "qm/HostParameters.h"
#include "qm/Utf8.h"
#include "ui/VelmarEditor.h"

namespace velmar
{
namespace
{
constexpr int kParameterVersion = 1;
constexpr int kHousekeepingMs = 100;
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout VelmarProcessor::layout()
{
    return qm::hostLayout(params::kAll, kParameterVersion);
}

VelmarProcessor::VelmarProcessor(const juce::AudioChannelSet& mainBuses)
    : qm::PluginShell(BusesProperties().withInput("Input", mainBuses, true).withOutput("Output", mainBuses, true),
                      "QM Velmar", kHousekeepingMs),
      state(*this, nullptr, stateIds::root, layout())
{
    qm::bindHandles(state, params::kAll, handles);
    useLibrary(std::string());
    startHousekeeping();
}

VelmarProcessor::~VelmarProcessor()
{
    stopHousekeeping();
}

juce::AudioProcessorEditor* VelmarProcessor::createWindow()
{
    return makeWindow(*this);
}

bool VelmarProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // JUCE's VST3 wrapper asks here about every arrangement and bus activation a host requests,
    // before it applies the ones that differ from the current layout: any request but Ardour's for
    // a mono track therefore ends the mono source that applyBusLayouts set up, even one that
    // leaves the layout as it is (a host that probes stereo in, mono out and then asks for
    // stereo again).
    if (!isMonoSourceRequest(layouts))
        monoSourceOnStereoPins.store(false);
    // Mono or stereo on either side; a missing bus reads as the disabled (empty) set, which is
    // neither. Stereo in, mono out passes here only to reach applyBusLayouts, which refuses it.
    const auto monoOrStereo = [](const juce::AudioChannelSet& set) {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };
    return monoOrStereo(layouts.getMainInputChannelSet()) && monoOrStereo(layouts.getMainOutputChannelSet());
}

bool VelmarProcessor::isMonoSourceRequest(const BusesLayout& layouts)
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::mono();
}

bool VelmarProcessor::applyBusLayouts(const BusesLayout& layouts)
{
    if (!isMonoSourceRequest(layouts))
        return juce::AudioProcessor::applyBusLayouts(layouts);
    // Ardour asks a VST3 on a mono track for stereo in and mono out, yet passes two channels each
    // way whatever the answer; JUCE's VST3 wrapper silences every block whose channel counts
    // differ from the layout. So the plug-in keeps two pins each way and says no: the host hears
    // the truth (getBusArrangement reports stereo out), and the track's one channel, the first,
    // is the only one listened to and processed; the second input pin is unconnected.
    BusesLayout stereo = layouts;
    stereo.getChannelSet(false, 0) = juce::AudioChannelSet::stereo();
    juce::AudioProcessor::applyBusLayouts(stereo);
    monoSourceOnStereoPins.store(true);
    return false;
}

void VelmarProcessor::prepareToPlay(double sampleRate, int)
{
    engine.prepare(sampleRate);
}

void VelmarProcessor::releaseResources() {}

void VelmarProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, false);
}

void VelmarProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, true);
}

juce::AudioProcessorParameter* VelmarProcessor::getBypassParameter() const
{
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return parameter(params::id(params::bypass));
}

void VelmarProcessor::process(juce::AudioBuffer<float>& buffer, bool hostBypassed)
{
    if (buffer.getNumChannels() == 0 || !engine.isPrepared())
        return;
    const ChannelRouting routing = routeChannels(buffer);
    float* right = routing.processedChannels > 1 ? buffer.getWritePointer(1) : nullptr;
    engine.process(buffer.getWritePointer(0), right, buffer.getNumSamples(), blockSettings(hostBypassed));
    if (routing.spreadMonoOutput)
        buffer.copyFrom(1, 0, buffer, 0, 0, buffer.getNumSamples());
}

EngineSettings VelmarProcessor::blockSettings(bool hostBypassed) const
{
    EngineSettings settings;
    settings.bypassed = hostBypassed || handles.load(params::bypass) > 0.5f;
    settings.group = static_cast<int>(juce::jlimit(0.0f, params::of(params::group).end, handles.load(params::group))) + 1;
    settings.amount = handles.load(params::amount);
    settings.speed = handles.load(params::speed);
    settings.resetRequested = handles.load(params::reset) > 0.5f;
    settings.limits = {handles.load(params::boost), handles.load(params::cut), handles.load(params::tol),
                       handles.load(params::flo), handles.load(params::fhi)};
    return settings;
}

VelmarProcessor::ChannelRouting VelmarProcessor::routeChannels(const juce::AudioBuffer<float>& buffer) const
{
    // A buffer holds max(inputs, outputs) channels. A mono source, whether its host declared one
    // output of two or runs it on two pins each way, is processed once and copied to the second.
    const int available = buffer.getNumChannels();
    if (available >= 2
        && (monoSourceOnStereoPins.load(std::memory_order_relaxed)
            || (getTotalNumInputChannels() == 1 && getTotalNumOutputChannels() == 2)))
        return {1, true};
    return {std::min(available, 2), false};
}

void VelmarProcessor::housekeeping()
{
    // The audio thread performs a requested reset once and latches it; returning the parameter
    // to "Reset" here makes it a momentary button that the host sees come back.
    if (engine.resetServed() && handles.load(params::reset) > 0.5f)
        if (auto* reset = parameter(params::id(params::reset)))
            reset->setValueNotifyingHost(0.0f);
    if (handles.load(params::reset) < 0.5f)
        engine.rearmReset();

    engine.refreshEqOff([this](const juce::String& name, bool byDefault) {
        return eqChoices.isOff(name, byDefault);
    });
    engine.followTable();
}

juce::String VelmarProcessor::tableProblem() const
{
    if (engine.followsChannelTable())
        return {};
    return "No channel table, so the bus is one voice: " + qm::displayText(qm::explanation(qm::channelTableCheck()));
}

void VelmarProcessor::toggleVoiceEq(int slot)
{
    if (slot < 0 || slot >= kNumSlots)
        return;
    const auto shown = engine.view();
    const bool wasOff = shown.eqOff[static_cast<size_t>(slot)].load() == 1;
    const bool nowOff = eqChoices.toggle(shown.voiceName(slot), wasOff);
    engine.setEqOff(slot, nowOff);
}

void VelmarProcessor::useLibrary(std::optional<std::string> folder)
{
    if (!folder)
        library.reset();
    else if (folder->empty())
        library = std::make_unique<VoiceLibrary>();
    else
        library = std::make_unique<VoiceLibrary>(*folder);
    reloadLibrary();
}

void VelmarProcessor::reloadLibrary()
{
    kept = library != nullptr ? library->load() : LibraryContents{};
    std::vector<SavedVoice> voices;
    voices.reserve(kept.voices.size());
    for (const auto& voice : kept.voices)
        voices.push_back(voice.voice);
    engine.replaceLibraryVoices(std::move(voices));
}

bool VelmarProcessor::keepVoice(int slot, std::string& problem)
{
    if (library == nullptr)
    {
        problem = "the voice library is off";
        return false;
    }
    if (slot < 0 || slot >= kNumSlots)
    {
        problem = "no such voice";
        return false;
    }
    const EngineView shown = engine.view();
    const auto& profile = shown.profiles[static_cast<size_t>(slot)];
    KeptVoice voice;
    profile.name.read(voice.voice.name);
    voice.voice.n = profile.n;
    voice.voice.logPitch = profile.logPitch;
    for (int b = 0; b < kNumBands; ++b)
        voice.voice.spectrum[b] = profile.spectrum[static_cast<size_t>(b)];
    voice.sampleRate = engine.preparedSampleRate();
    if (voice.voice.n < kMinFramesToSave)
    {
        problem = "learned for too short a time to keep";
        return false;
    }
    const bool done = library->keep(voice, problem);
    reloadLibrary();
    return done;
}

bool VelmarProcessor::forgetVoice(const std::string& name, std::string& problem)
{
    if (library == nullptr)
    {
        problem = "the voice library is off";
        return false;
    }
    const bool done = library->forget(name, problem);
    reloadLibrary();
    return done;
}
} // namespace velmar
