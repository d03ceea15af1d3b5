// A JUCE-loaded VST3 driven through its own interfaces, as a host that skips JUCE's hosting does:
// it asks for bus arrangements and believes or ignores the answer, and passes the channel counts
// it chose to IAudioProcessor::process.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace host
{
class Vst3Direct
{
public:
    using Arrangement = Steinberg::Vst::SpeakerArrangement;
    using Channels = std::vector<std::vector<float>>;

    explicit Vst3Direct(juce::AudioPluginInstance& plugin)
    {
        struct : juce::ExtensionsVisitor
        {
            void visitVST3Client(const VST3Client& client) override { found = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* found = nullptr;
        } visitor;
        plugin.getExtensions(visitor);
        component = visitor.found;
        if (component != nullptr)
            component->queryInterface(Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
    }

    ~Vst3Direct()
    {
        if (processor != nullptr)
            processor->release();
    }

    Vst3Direct(const Vst3Direct&) = delete;
    Vst3Direct& operator=(const Vst3Direct&) = delete;

    bool valid() const { return processor != nullptr; }

    /** Asks for one input and one output arrangement while inactive, as a host must, and becomes
        active again whatever the answer; returns the answer. */
    Steinberg::tresult ask(Arrangement in, Arrangement out)
    {
        component->setActive(false);
        const auto answer = processor->setBusArrangements(&in, 1, &out, 1);
        component->setActive(true);
        return answer;
    }

    /** The arrangement the plug-in reports for its main input or output. */
    Arrangement reported(bool input) const
    {
        Arrangement arrangement = 0;
        processor->getBusArrangement(input ? Steinberg::Vst::kInput : Steinberg::Vst::kOutput, 0, arrangement);
        return arrangement;
    }

    /** A program's name in the plug-in's first program list, as validators and hosts that list
        programs read it; empty when there is none. */
    juce::String programName(int index) const
    {
        Steinberg::Vst::IUnitInfo* units = nullptr;
        if (component->queryInterface(Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units))
            != Steinberg::kResultOk)
            return {};
        juce::String name;
        Steinberg::Vst::ProgramListInfo list{};
        Steinberg::Vst::String128 text{};
        if (units->getProgramListCount() > 0 && units->getProgramListInfo(0, list) == Steinberg::kResultOk
            && units->getProgramName(list.id, index, text) == Steinberg::kResultOk)
            name = juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(text)));
        units->release();
        return name;
    }

    /** One block through process() with as many input and output channels as the vectors hold,
        all of one length; the outputs are overwritten with what the plug-in wrote. */
    Steinberg::tresult process(Channels& inputs, Channels& outputs)
    {
        std::vector<float*> in, out;
        for (auto& channel : inputs)
            in.push_back(channel.data());
        for (auto& channel : outputs)
            out.push_back(channel.data());
        Steinberg::Vst::AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = static_cast<Steinberg::int32>(in.size());
        inBus.channelBuffers32 = in.data();
        outBus.numChannels = static_cast<Steinberg::int32>(out.size());
        outBus.channelBuffers32 = out.data();
        Steinberg::Vst::ProcessData data{};
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = static_cast<Steinberg::int32>(outputs.front().size());
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        return processor->process(data);
    }

private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
};

/** What a host meets that asks a prepared plug-in for an arrangement and believes the answer. */
struct BelievedAnswer
{
    bool accepted = false;
    bool reportsTheRequest = false; // the plug-in then reports exactly what was asked for
    std::vector<float> outputRms;   // each output the host passed, over the last of a few blocks
};

/** Asks for in and out, then plays a 440 Hz tone on every input for a few blocks, passing the
    requested channel counts when the answer is yes and the reported ones when it is no. */
inline BelievedAnswer askAndBelieve(juce::AudioPluginInstance& plugin, Vst3Direct::Arrangement in,
                                    Vst3Direct::Arrangement out)
{
    using Steinberg::Vst::SpeakerArr::getChannelCount;
    constexpr int kBlock = 512, kBlocks = 8;
    Vst3Direct direct(plugin);
    BelievedAnswer result;
    if (!direct.valid())
        return result;
    result.accepted = direct.ask(in, out) == Steinberg::kResultTrue;
    const auto reportedIn = direct.reported(true), reportedOut = direct.reported(false);
    result.reportsTheRequest = reportedIn == in && reportedOut == out;

    const auto tone = testsignals::sine(440.0, 0.1f, kBlock * kBlocks, 48000.0);
    Vst3Direct::Channels inputs(static_cast<size_t>(getChannelCount(result.accepted ? in : reportedIn)));
    Vst3Direct::Channels outputs(static_cast<size_t>(getChannelCount(result.accepted ? out : reportedOut)),
                                 std::vector<float>(kBlock));
    for (int block = 0; block < kBlocks; ++block)
    {
        for (auto& channel : inputs)
            channel.assign(tone.begin() + block * kBlock, tone.begin() + (block + 1) * kBlock);
        direct.process(inputs, outputs);
    }
    for (const auto& channel : outputs)
    {
        double sum = 0.0;
        for (float sample : channel)
            sum += static_cast<double>(sample) * sample;
        result.outputRms.push_back(static_cast<float>(std::sqrt(sum / kBlock)));
    }
    return result;
}
struct ArrangementCase
{
    Vst3Direct::Arrangement in, out;
    bool accepted;
};

/** Each request, made of a freshly loaded and prepared plug-in, gets the expected answer; the
    answer is yes exactly when the plug-in then reports the request; and a host that believes it
    hears the tone on every output it passes. */
inline void expectTruthfulAnswers(const std::function<std::unique_ptr<juce::AudioPluginInstance>()>& loadVst3,
                                  std::initializer_list<ArrangementCase> cases)
{
    using Steinberg::Vst::SpeakerArr::getChannelCount;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << getChannelCount(c.in) << " in, " << getChannelCount(c.out) << " out");
        auto plugin = loadVst3();
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(48000.0, 512);
        const auto answer = askAndBelieve(*plugin, c.in, c.out);
        EXPECT_EQ(answer.accepted, c.accepted);
        EXPECT_EQ(answer.accepted, answer.reportsTheRequest);
        ASSERT_FALSE(answer.outputRms.empty());
        for (float rms : answer.outputRms)
            EXPECT_GT(rms, 0.05f); // the tone's RMS is 0.0707; both plug-ins leave it alone here
    }
}
} // namespace host
