// VelmarProcessor: parameters, buses, the host's questions and the 100 ms timer.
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
    const auto guarded = [this](const char* id) {
        auto* parameter = state.getParameter(id);
        return GuardedValue{state.getRawParameterValue(id), parameter->convertFrom0to1(parameter->getDefaultValue())};
    };
    handles = {guarded("bypass"), guarded("group"), guarded("amount"), guarded("speed"), guarded("boost"),
               guarded("cut"),    guarded("reset"), guarded("tol"),    guarded("flo"),   guarded("fhi")};

    channelTable = qm::channelTable();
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

void VelmarProcessor::timerCallback()
{
    // The audio thread performs a requested reset once and latches resetDone; returning the
    // parameter to "Reset" here makes it a momentary button that the host sees come back.
    if (resetDone.load() == 1 && handles.reset.load() > 0.5f)
        if (auto* reset = state.getParameter("reset"))
            reset->setValueNotifyingHost(0.0f);
    if (handles.reset.load() < 0.5f)
        resetDone.store(0);

    const juce::ScopedLock lock(namesLock);
    for (int slot = 0; slot < velmar::kNumSlots; ++slot)
    {
        if (slotStatus[slot].active.load() != 1)
            continue;
        char bytes[velmar::kNameBytes];
        profiles[slot].name.read(bytes);
        const auto name = velmar::nameText(bytes);
        std::uint8_t off;
        if (eqOffNames.contains(name))
            off = 1;
        else if (eqOnNames.contains(name))
            off = 0;
        else
            off = slot < velmar::kNumChannels ? eqOffDefault[slot].load() : 0;
        eqOff[slot].store(off);
    }
}
