// AutomixProcessor: QM Automix's host shell. One instance sits on each microphone track: it holds
// one channel of the shared channel table, shares gain with the other instances of its group and
// publishes the channel's group, level, name and heartbeat for the equaliser on the bus.
#pragma once

#include "automix/engine/AutomixEngine.h"
#include "automix/engine/AutomixParameters.h"
#include "automix/engine/ChannelClaim.h"
#include "qm/PluginShell.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace automix
{
/** A live channel of this instance's group, as the window's share meter shows it. */
struct GroupMember
{
    int channel = 0;
    float share = 0.0f;
    juce::String name;
    bool self = false;
};

class AutomixProcessor : public qm::PluginShell
{
public:
    AutomixProcessor();
    ~AutomixProcessor() override;

    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    /** Gives the channel back: a host that stops playing the instance frees it for another. */
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** The host's bypass: the audio passes untouched and the channel goes on publishing, as in
        Publish mode, so that the equaliser still follows the talker. */
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** The talker's name, the channel's status and the group's share meter. */
    juce::AudioProcessorEditor* createWindow() override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void updateTrackProperties(const TrackProperties& properties) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();
    juce::AudioProcessorValueTreeState& parameters() { return state; }

    /** The name the user typed; empty hands the choice to the track name or "Mic n". */
    void setTalkerName(const juce::String& name);
    juce::String talkerName() const;
    /** What the channel publishes as its name now. */
    juce::String publishedName() const;

    /** The held channel (0..63), or -1 while this instance publishes nothing. */
    int channel() const { return link().claim.channel(); }
    /** Why nothing is published, or empty while a channel is held. */
    juce::String problem() const;
    /** The share the gain glides towards (0..1). */
    float share() const { return engine.share(); }
    /** The gain reached at the end of the last block: the share, smoothed, as the table shows it. */
    float gain() const { return engine.gain(); }
    /** The live channels of this instance's group, this one included, lowest channel first. */
    std::vector<GroupMember> groupMembers() const;

    /** A name fits the table: cleaned of control characters, at most 47 bytes of UTF-8, cut at a
        character boundary. */
    static juce::String fitName(const juce::String& name);

    /** Every 200 ms: follows the shared files, takes or renews the channel while the host plays,
        and hands a changed name over. */
    void housekeeping() override;
    void process(juce::AudioBuffer<float>& buffer, bool hostBypassed);

private:
    /** The files this instance publishes through and its claim in them. When a file is deleted
        under the running host and mapped anew, the instance moves to a new link; the audio thread
        reads the current one through one atomic pointer, and every link stays until the instance
        goes, since a block may still be using an earlier one. */
    struct Link
    {
        Link(qm::ChannelTable* table, Exchange* exchange, std::uint32_t token)
            : table(table), exchange(exchange), claim(table, exchange, token)
        {
        }
        qm::ChannelTable* const table;
        Exchange* const exchange;
        ChannelClaim claim;
    };

    Link& link() const { return *currentLink.load(std::memory_order_acquire); }
    /** Follows the files (a new link once one was mapped anew) and, while the host plays, takes a
        channel or renews the claim. Never on the audio thread. */
    void keepChannel();
    void refreshName(); // any thread
    AutomixSettings currentSettings() const;

    /** The group followed, 1..4. */
    int groupNumber() const;

    juce::AudioProcessorValueTreeState state;
    ParameterHandles handles;

    const std::uint32_t token = ChannelClaim::newToken(); // this instance's, in every link
    std::mutex linkLock; // the timer, prepare and release; never the audio thread
    std::vector<std::unique_ptr<Link>> links; // the current one last
    std::atomic<Link*> currentLink{nullptr};
    std::atomic<bool> prepared{false};
    AutomixEngine engine;

    juce::CriticalSection namesLock; // message thread and the host's state and track-property calls
    juce::String typedName;
    juce::String trackName;
    juce::String lastPublishedName;
    std::uint32_t nameOrder = 0; // counts the names chosen, under namesLock
};
} // namespace automix
