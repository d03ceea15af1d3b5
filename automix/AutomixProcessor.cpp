// QM Automix's parameters, buses, state, channel upkeep and audio entry.
#include "AutomixProcessor.h"

#include "qm/StateReader.h"
#include "qm/Utf8.h"

#include <algorithm>
#include <cmath>

namespace automix
{
namespace
{
const juce::Identifier kStateRoot{"QMAutomix"};
const juce::Identifier kNameProperty{"name"};
constexpr int kTimerMs = 200; // claims, renewals while the host does not process, and names
} // namespace

AutomixProcessor::AutomixProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::mono(), true)
                               .withOutput("Output", juce::AudioChannelSet::mono(), true)),
      state(*this, nullptr, kStateRoot, layout()),
      table(qm::writableChannelTable()),
      exchange(sharedExchange()),
      claim(table, exchange)
{
    group = dynamic_cast<juce::AudioParameterChoice*>(state.getParameter(ids::group));
    mode = dynamic_cast<juce::AudioParameterChoice*>(state.getParameter(ids::mode));
    weight = dynamic_cast<juce::AudioParameterFloat*>(state.getParameter(ids::weight));
    eqOff = dynamic_cast<juce::AudioParameterBool*>(state.getParameter(ids::eqOff));
    refreshName();
    startTimer(kTimerMs);
}

AutomixProcessor::~AutomixProcessor()
{
    stopTimer();
    claim.release();
}

juce::AudioProcessorValueTreeState::ParameterLayout AutomixProcessor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout parameters;
    parameters.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{ids::group, 1}, "Group",
                                                                juce::StringArray{"A", "B", "C", "D"}, 0));
    parameters.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{ids::mode, 1}, "Mode",
                                                                juce::StringArray{"Automix", "Publish"}, 0));
    parameters.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{ids::weight, 1}, "Weight", juce::NormalisableRange<float>(-12.0f, 12.0f, 0.1f), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel("dB")));
    parameters.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{ids::eqOff, 1}, "EQ off by default", false));
    return parameters;
}

bool AutomixProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return in == layouts.getMainOutputChannelSet()
           && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

void AutomixProcessor::prepareToPlay(double sampleRate, int)
{
    engine.prepare(sampleRate);
    // A channel is taken only once a host means to play: the instances that hosts and scanners
    // create only to look at a plug-in must not hold one.
    prepared.store(true);
    claim.acquire(juce::Time::getMillisecondCounter());
    refreshName();
}

AutomixSettings AutomixProcessor::currentSettings() const
{
    AutomixSettings settings;
    settings.group = group->getIndex() + 1;
    settings.applyGain = mode->getIndex() == 0;
    settings.weightDb = weight->get();
    settings.eqOffByDefault = eqOff->get();
    return settings;
}

void AutomixProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, false);
}

void AutomixProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, true);
}

void AutomixProcessor::process(juce::AudioBuffer<float>& buffer, bool hostBypassed)
{
    juce::ScopedNoDenormals noDenormals;
    Publication publication{table, exchange, claim.channel(), juce::Time::getMillisecondCounter()};
    if (publication.channel >= 0 && !claim.renew(publication.now))
        publication.channel = -1;
    auto settings = currentSettings();
    settings.applyGain = settings.applyGain && !hostBypassed;
    engine.process(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), settings,
                   publication);
}

juce::String AutomixProcessor::fitName(const juce::String& name)
{
    return qm::fitUtf8Bytes(name.trim(), static_cast<std::size_t>(qm::ChannelTable::kNameLength));
}

void AutomixProcessor::setTalkerName(const juce::String& name)
{
    {
        const juce::ScopedLock lock(namesLock);
        typedName = fitName(name);
    }
    refreshName();
}

juce::String AutomixProcessor::talkerName() const
{
    const juce::ScopedLock lock(namesLock);
    return typedName;
}

juce::String AutomixProcessor::publishedName() const
{
    const juce::ScopedLock lock(namesLock);
    return lastPublishedName;
}

void AutomixProcessor::updateTrackProperties(const TrackProperties& properties)
{
    {
        const juce::ScopedLock lock(namesLock);
        trackName = fitName(properties.name);
    }
    refreshName();
}

void AutomixProcessor::timerCallback()
{
    // Renewing the claim here as well keeps the channel while the host does not process.
    if (prepared.load())
        claim.acquire(juce::Time::getMillisecondCounter());
    refreshName();
}

void AutomixProcessor::refreshName()
{
    const int held = claim.channel();
    juce::String name;
    {
        const juce::ScopedLock lock(namesLock);
        name = typedName.isNotEmpty() ? typedName
               : trackName.isNotEmpty() ? trackName
               : held >= 0 ? "Mic " + juce::String(held + 1)
                           : juce::String();
        if (name == lastPublishedName)
            return;
        lastPublishedName = name;
    }
    engine.setName(name.toRawUTF8());
}

juce::String AutomixProcessor::problem() const
{
    if (table == nullptr)
        return "Publishing nothing: no usable channel table (" + juce::String(qm::writableChannelTableCheck().reason) + ")";
    if (exchange == nullptr)
        return "Publishing nothing: no usable exchange file (" + juce::String(sharedExchangeCheck().reason) + ")";
    if (!prepared.load())
        return "Publishing nothing until the host starts audio";
    if (claim.channel() < 0)
        return "Publishing nothing: all 64 channels of the table are taken";
    return {};
}

std::vector<GroupMember> AutomixProcessor::groupMembers() const
{
    std::vector<GroupMember> members;
    const int own = claim.channel();
    if (table == nullptr || own < 0)
        return members;
    const int wanted = group->getIndex() + 1;
    const std::uint32_t now = juce::Time::getMillisecondCounter();
    for (int c = 0; c < qm::ChannelTable::kChannels; ++c)
    {
        const bool self = c == own;
        if (!self && (qm::loadWord(table->group[c]) != wanted || !qm::heartbeatAlive(qm::loadWord(table->heartbeat[c]), now)))
            continue;
        GroupMember member;
        member.channel = c;
        member.self = self;
        member.share = self ? engine.gain()
                            : static_cast<float>(qm::gainBits(qm::loadWord(table->level[c])))
                                  / static_cast<float>(qm::ChannelTable::kFullScaleGain);
        char name[qm::ChannelTable::kNameBytes];
        qm::loadName(table->name[c], name); // word by word: an audio thread may be writing it
        member.name = qm::nameText(name);
        members.push_back(member);
    }
    return members;
}

void AutomixProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto copy = state.copyState();
    copy.setProperty(kNameProperty, talkerName(), nullptr);
    if (auto xml = copy.createXml())
        copyXmlToBinary(*xml, destData);
}

void AutomixProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Anything but a well-formed document of ours changes nothing.
    const auto text = qm::wrappedStateText(data, sizeInBytes);
    qm::ParameterDocument document(kStateRoot.getCharPointer().getAddress(), {kNameProperty.getCharPointer().getAddress()});
    if (!text || !document.read(*text))
        return;
    for (const auto& stored : document.parameters())
    {
        auto* parameter = state.getParameter(stored.id);
        // The range clamps what is finite, in double: a float cast would make a huge value infinite.
        if (parameter != nullptr && stored.value && std::isfinite(*stored.value))
            parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(std::clamp(*stored.value, -1.0e6, 1.0e6))));
    }
    setTalkerName(document.rootAttribute(kNameProperty.getCharPointer().getAddress()));
}
} // namespace automix
