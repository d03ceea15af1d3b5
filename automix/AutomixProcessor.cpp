// QM Automix's parameters, buses, state, channel upkeep and audio entry.
#include "automix/AutomixProcessor.h"

#include "automix/AutomixEditor.h"

#include "qm/HostParameters.h"
#include "qm/StateReader.h"
#include "qm/Utf8.h"

#include <algorithm>
#include <cmath>

namespace automix
{
namespace
{
// <QMAutomix name=".."> with one <PARAM id=".." value=".."/> per parameter.
const juce::Identifier kStateRoot{"QMAutomix"};
const juce::Identifier kNameProperty{"name"};
constexpr int kParameterVersion = 1;
constexpr int kHousekeepingMs = 200; // claims, renewals while the host does not process, and names
} // namespace

AutomixProcessor::AutomixProcessor()
    : qm::PluginShell(BusesProperties()
                          .withInput("Input", juce::AudioChannelSet::mono(), true)
                          .withOutput("Output", juce::AudioChannelSet::mono(), true),
                      "QM Automix", kHousekeepingMs),
      state(*this, nullptr, kStateRoot, layout())
{
    qm::bindHandles(state, params::kAll, handles);
    links.push_back(std::make_unique<Link>(qm::writableChannelTable(), sharedExchange(), token));
    currentLink.store(links.back().get());
    refreshName();
    startHousekeeping();
}

AutomixProcessor::~AutomixProcessor()
{
    stopHousekeeping();
    link().claim.release();
}

juce::AudioProcessorValueTreeState::ParameterLayout AutomixProcessor::layout()
{
    return qm::hostLayout(params::kAll, kParameterVersion);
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
    keepChannel();
    refreshName();
}

void AutomixProcessor::releaseResources()
{
    {
        const std::lock_guard<std::mutex> guard(linkLock);
        prepared.store(false); // under the lock: a timer tick in between cannot take it again
        link().claim.release();
    }
    refreshName();
}

void AutomixProcessor::keepChannel()
{
    const std::lock_guard<std::mutex> guard(linkLock);
    const std::uint32_t now = juce::Time::getMillisecondCounter();
    Link* current = &link();
    auto* table = qm::followWritableChannelTable();
    auto* exchange = followSharedExchange();
    if (table != current->table || exchange != current->exchange)
    {
        // A file was deleted under the running host and mapped anew: the claim in the old one
        // means nothing to the instances that start now, so the channel is taken again in the new.
        current->claim.release();
        links.push_back(std::make_unique<Link>(table, exchange, token));
        current = links.back().get();
    }
    if (prepared.load())
        current->claim.acquire(now);
    currentLink.store(current, std::memory_order_release);
}

juce::AudioProcessorEditor* AutomixProcessor::createWindow()
{
    return makeWindow(*this);
}

int AutomixProcessor::groupNumber() const
{
    return juce::roundToInt(juce::jlimit(0.0f, params::of(params::group).end, handles.load(params::group))) + 1;
}

AutomixSettings AutomixProcessor::currentSettings() const
{
    AutomixSettings settings;
    settings.group = groupNumber();
    settings.applyGain = juce::roundToInt(handles.load(params::mode)) == params::kAutomixMode;
    settings.weightDb = handles.load(params::weight);
    settings.eqOffByDefault = handles.load(params::eqOff) > 0.5f;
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
    Link& current = link(); // one link for the whole block
    Publication publication{current.table, current.exchange, current.claim.channel(), juce::Time::getMillisecondCounter()};
    if (publication.channel >= 0 && !current.claim.renew(publication.now))
        publication.channel = -1;
    auto settings = currentSettings();
    settings.applyGain = settings.applyGain && !hostBypassed;
    engine.process(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), settings,
                   publication);
}

juce::String AutomixProcessor::fitName(const juce::String& name)
{
    // Cleaned first, so that a line feed or an escape from a host or a project never counts.
    const auto clean = qm::nameText(name.toRawUTF8(), name.getNumBytesAsUTF8());
    return qm::fitUtf8Bytes(clean.trim(), static_cast<std::size_t>(qm::ChannelTable::kNameLength));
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

void AutomixProcessor::housekeeping()
{
    // Renewing the claim here as well keeps the channel while the host does not process.
    keepChannel();
    refreshName();
}

void AutomixProcessor::refreshName()
{
    const int held = channel();
    juce::String name;
    std::uint32_t order = 0;
    {
        const juce::ScopedLock lock(namesLock);
        name = typedName.isNotEmpty() ? typedName
               : trackName.isNotEmpty() ? trackName
               : held >= 0 ? "Mic " + juce::String(held + 1)
                           : juce::String();
        if (name == lastPublishedName)
            return;
        lastPublishedName = name;
        order = ++nameOrder; // numbered where it is chosen, so the engine keeps the last one
    }
    engine.setName(name.toRawUTF8(), order);
}

juce::String AutomixProcessor::problem() const
{
    const Link& current = link();
    if (current.table == nullptr)
        return "Publishing nothing: no usable channel table (" + qm::displayText(qm::explanation(qm::writableChannelTableCheck())) + ")";
    if (current.exchange == nullptr)
        return "Publishing nothing: no usable exchange file (" + qm::displayText(qm::explanation(sharedExchangeCheck())) + ")";
    if (!prepared.load())
        return "Publishing nothing until the host starts audio";
    if (current.claim.channel() < 0)
        return "Publishing nothing: all 64 channels of the table are taken";
    return {};
}

std::vector<GroupMember> AutomixProcessor::groupMembers() const
{
    std::vector<GroupMember> members;
    const Link& current = link();
    const qm::ChannelTable* table = current.table;
    const int own = current.claim.channel();
    if (table == nullptr || own < 0)
        return members;
    const int wanted = groupNumber();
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
