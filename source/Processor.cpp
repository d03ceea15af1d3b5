// VelmarProcessor: parameters, buses and their routing into the engine, the host's questions
// and the 100 ms timer.
#include "Processor.h"

namespace
{
using Float = juce::AudioParameterFloat;
using Choice = juce::AudioParameterChoice;
constexpr int kParameterVersion = 1;
constexpr int kTimerMs = 100;

std::unique_ptr<Float> floatParameter(const char* id, const char* name, float start, float end, float step,
                                      float skew, float defaultValue, const char* unit)
{
    return std::make_unique<Float>(juce::ParameterID{id, kParameterVersion}, name,
                                   juce::NormalisableRange<float>(start, end, step, skew), defaultValue,
                                   juce::AudioParameterFloatAttributes().withLabel(unit));
}

std::unique_ptr<Choice> choiceParameter(const char* id, const char* name, const juce::StringArray& choices)
{
    return std::make_unique<Choice>(juce::ParameterID{id, kParameterVersion}, name, choices, 0);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout VelmarProcessor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout parameters;
    parameters.add(choiceParameter("bypass", "Bypass", {"Active", "Bypass"}),
                   choiceParameter("group", "Group", {"A", "B", "C", "D"}),
                   floatParameter("amount", "Amount", 0.0f, 100.0f, 1.0f, 1.0f, 100.0f, "%"),
                   floatParameter("tol", "Tolerance", 0.0f, 100.0f, 1.0f, 1.0f, 50.0f, "%"),
                   floatParameter("speed", "Speed", 1.0f, 20.0f, 0.1f, 0.5f, 8.0f, "s"),
                   floatParameter("boost", "Max Boost", 0.0f, 18.0f, 0.1f, 1.0f, 12.0f, "dB"),
                   floatParameter("cut", "Max Cut", 0.0f, 18.0f, 0.1f, 1.0f, 12.0f, "dB"),
                   choiceParameter("reset", "Reset", {"Reset", "Resetting"}),
                   floatParameter("flo", "Low Limit", 40.0f, 1000.0f, 1.0f, 0.4f, 40.0f, "Hz"),
                   floatParameter("fhi", "High Limit", 1000.0f, 20000.0f, 10.0f, 0.4f, 20000.0f, "Hz"));
    return parameters;
}

VelmarProcessor::VelmarProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      state(*this, nullptr, "QMVelmar", layout())
{
    for (const auto& definition : velmar::params::kAll)
    {
        auto* parameter = state.getParameter(definition.id);
        handles[definition.index] = {state.getRawParameterValue(definition.id),
                                     parameter->convertFrom0to1(parameter->getDefaultValue())};
    }
    startTimer(kTimerMs);
}

VelmarProcessor::~VelmarProcessor()
{
    stopTimer();
}

const juce::String VelmarProcessor::getName() const
{
    return "QM Velmar";
}

double VelmarProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool VelmarProcessor::acceptsMidi() const
{
    return false;
}

bool VelmarProcessor::producesMidi() const
{
    return false;
}

bool VelmarProcessor::hasEditor() const
{
    return true;
}

int VelmarProcessor::getNumPrograms()
{
    return 1;
}

int VelmarProcessor::getCurrentProgram()
{
    return 0;
}

void VelmarProcessor::setCurrentProgram(int) {}

const juce::String VelmarProcessor::getProgramName(int)
{
    return {};
}

void VelmarProcessor::changeProgramName(int, const juce::String&) {}

bool VelmarProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // Mono or stereo on either side; a missing bus reads as the disabled (empty) set, which is
    // neither. Mixed layouts are what hosts ask for on mono tracks (see applyBusLayouts).
    const auto monoOrStereo = [](const juce::AudioChannelSet& set) {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };
    return monoOrStereo(layouts.getMainInputChannelSet()) && monoOrStereo(layouts.getMainOutputChannelSet());
}

bool VelmarProcessor::applyBusLayouts(const BusesLayout& layouts)
{
    // Ardour asks a VST3 on a mono track for stereo in and mono out, yet keeps passing two
    // channels each way; JUCE's VST3 wrapper silences every block whose channel counts differ
    // from the layout. So that request keeps two pins each way, and the track's one channel,
    // the first, is the only one listened to and processed; the second input pin is unconnected.
    const bool monoOnStereoPins = layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
                                  && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::mono();
    monoSourceOnStereoPins.store(monoOnStereoPins);
    if (!monoOnStereoPins)
        return juce::AudioProcessor::applyBusLayouts(layouts);
    BusesLayout stereo = layouts;
    stereo.getChannelSet(false, 0) = juce::AudioChannelSet::stereo();
    return juce::AudioProcessor::applyBusLayouts(stereo);
}

void VelmarProcessor::prepareToPlay(double sampleRate, int)
{
    engine.prepare(sampleRate);
}

void VelmarProcessor::releaseResources() {}

void VelmarProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (buffer.getNumChannels() == 0 || !engine.isPrepared())
        return;
    const ChannelRouting routing = routeChannels(buffer);
    float* right = routing.processedChannels > 1 ? buffer.getWritePointer(1) : nullptr;
    engine.process(buffer.getWritePointer(0), right, buffer.getNumSamples());
    if (routing.spreadMonoOutput)
        buffer.copyFrom(1, 0, buffer, 0, 0, buffer.getNumSamples());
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

void VelmarProcessor::timerCallback()
{
    // The audio thread performs a requested reset once and latches it; returning the parameter
    // to "Reset" here makes it a momentary button that the host sees come back.
    if (engine.resetServed() && handles.load(velmar::params::reset) > 0.5f)
        if (auto* reset = parameter(velmar::params::id(velmar::params::reset)))
            reset->setValueNotifyingHost(0.0f);
    if (handles.load(velmar::params::reset) < 0.5f)
        engine.rearmReset();

    engine.refreshEqOff([this](const juce::String& name, bool byDefault) {
        return eqChoices.isOff(name, byDefault);
    });
    engine.followTable();
}

juce::String VelmarProcessor::tableProblem() const
{
    if (engine.channelTable.load() != nullptr)
        return {};
    return "No channel table, so the bus is one voice: " + qm::displayText(qm::explanation(qm::channelTableCheck()));
}

void VelmarProcessor::toggleVoiceEq(int slot)
{
    if (slot < 0 || slot >= velmar::kNumSlots)
        return;
    const auto shown = engine.view();
    const bool wasOff = shown.eqOff[static_cast<size_t>(slot)].load() == 1;
    const bool nowOff = eqChoices.toggle(shown.voiceName(slot), wasOff);
    engine.setEqOff(slot, nowOff);
}
