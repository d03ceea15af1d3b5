// Saving and restoring the plug-in state: the parameters, the per-voice EQ choices and the
// learned voices, in JUCE's binary XML wrapper around a "QMVelmar" document.
#include "Processor.h"

#include "qm/Utf8.h"

namespace velmar
{
namespace
{
constexpr int kMaxVoicesWithSaved = 48; // saved voices carried forward never push the list past this

juce::ValueTree voiceElement(const juce::String& name, int frames, float logPitch, const juce::String& spectrum)
{
    juce::ValueTree voice(stateIds::voice);
    writeVoiceAttributes(voice, name, frames, logPitch, spectrum);
    return voice;
}
} // namespace

/** A parameter holding a NaN or an infinity (set by a host, or read from a project) is written
    and read back as its default. */
void VelmarProcessor::replaceNonFiniteValues(juce::ValueTree& tree) const
{
    for (auto* ranged : rangedParameters())
    {
        juce::ValueTree element = tree.getChildWithProperty(stateIds::id, ranged->getParameterID());
        if (element.hasProperty(stateIds::value) && !std::isfinite(static_cast<double>(element[stateIds::value])))
            element.setProperty(stateIds::value, ranged->convertFrom0to1(ranged->getDefaultValue()), nullptr);
    }
}

/** A parameter the state does not mention keeps its current value, and "reset" is clear before
    the tree goes live, so that a project saved while resetting cannot wipe the voices it brings. */
void VelmarProcessor::completeLoadedParameters(juce::ValueTree& loaded) const
{
    for (auto* ranged : rangedParameters())
        if (!loaded.getChildWithProperty(stateIds::id, ranged->getParameterID()).isValid())
        {
            juce::ValueTree element(stateIds::parameter);
            element.setProperty(stateIds::id, ranged->getParameterID(), nullptr);
            element.setProperty(stateIds::value, ranged->convertFrom0to1(ranged->getValue()), nullptr);
            loaded.appendChild(element, nullptr);
        }
    replaceNonFiniteValues(loaded);
    loaded.getChildWithProperty(stateIds::id, params::id(params::reset))
        .setProperty(stateIds::value, 0.0f, nullptr);
}

std::vector<juce::RangedAudioParameter*> VelmarProcessor::rangedParameters() const
{
    std::vector<juce::RangedAudioParameter*> ranged;
    for (auto* parameter : getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            ranged.push_back(r);
    return ranged;
}

void VelmarProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    try
    {
        juce::ValueTree copy = state.copyState();
        copy.removeChild(copy.getChildWithName(stateIds::voices), nullptr);
        replaceNonFiniteValues(copy);

        juce::ValueTree voices(stateIds::voices);
        juce::StringArray fromSlots;
        const EngineView learned = engine.view();
        for (const auto& profile : learned.profiles)
        {
            char name[kNameBytes];
            profile.name.read(name);
            if (profile.n < kMinFramesToSave || name[0] == 0)
                continue;
            const auto text = qm::nameText(name);
            voices.appendChild(voiceElement(text, profile.n, profile.logPitch, spectrumText(profile.spectrum)), nullptr);
            fromSlots.add(text);
        }

        engine.forEachSavedVoice([&](const SavedVoice& saved) {
            const auto text = qm::nameText(saved.name);
            if (saved.n < 1 || fromSlots.contains(text))
                return;
            if (voices.getNumChildren() < kMaxVoicesWithSaved)
                voices.appendChild(voiceElement(text, saved.n, saved.logPitch, spectrumText(saved.spectrum)),
                                   nullptr);
        });
        copy.appendChild(voices, nullptr);
        eqChoices.saveTo(copy);

        if (auto xml = copy.createXml())
            copyXmlToBinary(*xml, destData);
    }
    catch (...)
    {
        // A host must never see an exception; it keeps whatever the block held.
    }
}

void VelmarProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto step = [this] {
        if (betweenLoadSteps)
            betweenLoadSteps();
    };
    try
    {
        if (auto decoded = decodeState(data, sizeInBytes))
        {
            completeLoadedParameters(decoded->parameters);
            eqChoices.replace(std::move(decoded->eqOffNames), std::move(decoded->eqOnNames));
            step();
            state.replaceState(decoded->parameters);
            step();
            engine.handOverLoadedVoices(std::move(decoded->voices));
            step();
        }
    }
    catch (...)
    {
        // An unreadable state changes nothing.
    }

    // A reset requested in the meantime never outlives a load.
    if (auto* reset = parameter(params::id(params::reset)))
        reset->setValueNotifyingHost(0.0f);
}
} // namespace velmar
