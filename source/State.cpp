// Saving and restoring the plug-in state: the parameters, the per-voice EQ choices and the
// learned voices, in JUCE's binary XML wrapper around a "QMVelmar" document.
#include "Processor.h"

#include "engine/Utf8.h"

namespace
{
constexpr const char* kRootType = "QMVelmar";
constexpr int kMinFramesToSave = 20;  // voices learned for less than about a second are not kept
constexpr int kMaxVoicesWithSaved = 48; // saved voices carried forward never push the list past this
constexpr float kSilentPower = 1e-20f;  // a silent band is written as -200 dB

const juce::Identifier voicesId{"voices"};
const juce::Identifier voiceId{"voice"};
const juce::Identifier nameId{"name"};
const juce::Identifier framesId{"n"};
const juce::Identifier pitchId{"f0"};
const juce::Identifier spectrumId{"s"};
const juce::Identifier eqOffId{"eqOff"};
const juce::Identifier eqOnId{"eqOn"};

/** Band powers as dB with two decimals, separated by single spaces. */
template <typename Powers>
juce::String spectrumText(const Powers& powers)
{
    juce::String text;
    for (int b = 0; b < velmar::kNumBands; ++b)
    {
        if (b > 0)
            text << ' ';
        const float power = powers[static_cast<size_t>(b)];
        text << juce::String(10.0 * std::log10(static_cast<double>(power + kSilentPower)), 2);
    }
    return text;
}

juce::ValueTree voiceElement(const juce::String& name, int frames, float logPitch, const juce::String& spectrum)
{
    juce::ValueTree voice(voiceId);
    voice.setProperty(nameId, name, nullptr);
    voice.setProperty(framesId, frames, nullptr);
    voice.setProperty(pitchId, static_cast<double>(logPitch), nullptr);
    voice.setProperty(spectrumId, spectrum, nullptr);
    return voice;
}

/** Splits at every single occurrence of the separator, keeping empty parts. */
juce::StringArray splitAt(const juce::String& text, juce::juce_wchar separator)
{
    juce::StringArray parts;
    int start = 0;
    for (int i = 0;; ++i)
    {
        if (i == text.length() || text[i] == separator)
        {
            parts.add(text.substring(start, i));
            start = i + 1;
            if (i == text.length())
                break;
        }
    }
    return parts;
}

juce::StringArray namesFrom(const juce::String& text)
{
    juce::StringArray names = splitAt(text, '\n');
    for (int i = names.size(); --i >= 0;)
        if (names[i].trim().isEmpty())
            names.remove(i);
    return names;
}

/** JUCE's binary wrapper decoded by its own rule, except that XML with a parse error (which
    JUCE's lenient parser would half-accept) counts as invalid. */
std::unique_ptr<juce::XmlElement> decodeState(const void* data, int sizeInBytes)
{
    constexpr int kHeaderBytes = 8;
    constexpr std::uint32_t kMagic = 0x21324356; // "VC2!"
    if (data == nullptr || sizeInBytes <= kHeaderBytes || juce::ByteOrder::littleEndianInt(data) != kMagic)
        return nullptr;
    const auto stated = static_cast<int>(juce::ByteOrder::littleEndianInt(static_cast<const char*>(data) + 4));
    if (stated <= 0)
        return nullptr;
    const char* text = static_cast<const char*>(data) + kHeaderBytes;
    const int textBytes = std::min(sizeInBytes - kHeaderBytes, stated);
    // Malformed UTF-8 would make JUCE's parser read past the end of the text.
    if (!velmar::isWellFormedUtf8(text, static_cast<size_t>(textBytes)))
        return nullptr;
    const auto xmlText = juce::String::fromUTF8(text, textBytes);
    juce::XmlDocument document(xmlText);
    auto xml = document.getDocumentElement();
    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return nullptr;
    // A truncated document parses without an error; its root must be closed.
    const auto tail = xmlText.trimEnd();
    if (!tail.endsWith("/>") && !tail.endsWithIgnoreCase("</" + xml->getTagName() + ">"))
        return nullptr;
    return xml;
}

/** A saved voice read from one element, or nothing when its spectrum is short. */
std::optional<VelmarProcessor::Saved> readVoice(const juce::ValueTree& element)
{
    const juce::StringArray parts = splitAt(element.getProperty(spectrumId).toString(), ' ');
    if (parts.size() < velmar::kNumBands)
        return std::nullopt;

    VelmarProcessor::Saved saved;
    // 47 bytes of buffer: at most 46 bytes of whole characters and the terminator.
    element.getProperty(nameId).toString().copyToUTF8(saved.name, velmar::kNameBytes - 1);
    for (int b = 0; b < velmar::kNumBands; ++b)
        saved.spectrum[b] = std::pow(10.0f, 0.1f * static_cast<float>(parts[b].getDoubleValue()));
    saved.logPitch = static_cast<float>(static_cast<double>(element.getProperty(pitchId)));
    saved.n = static_cast<int>(element.getProperty(framesId));
    return saved;
}
} // namespace

void VelmarProcessor::replaceSavedVoices(std::vector<Saved> voices)
{
    {
        const juce::SpinLock::ScopedLockType lock(savedLock);
        savedVoices.swap(voices);
        savedPending.store(!savedVoices.empty());
    }
    // The previous list is freed here, outside the lock.
}

void VelmarProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    try
    {
        juce::ValueTree copy = state.copyState();
        copy.removeChild(copy.getChildWithName(voicesId), nullptr);

        juce::ValueTree voices(voicesId);
        juce::StringArray fromSlots;
        for (const auto& profile : profiles)
        {
            char name[velmar::kNameBytes];
            profile.name.read(name);
            if (profile.n < kMinFramesToSave || name[0] == 0)
                continue;
            const auto text = velmar::nameText(name);
            voices.appendChild(voiceElement(text, profile.n, profile.logPitch, spectrumText(profile.spectrum)), nullptr);
            fromSlots.add(text);
        }

        {
            const juce::SpinLock::ScopedLockType lock(savedLock);
            for (const auto& saved : savedVoices)
            {
                const auto text = velmar::nameText(saved.name);
                if (saved.n < 1 || fromSlots.contains(text))
                    continue;
                if (voices.getNumChildren() < kMaxVoicesWithSaved)
                    voices.appendChild(voiceElement(text, saved.n, saved.logPitch, spectrumText(saved.spectrum)),
                                       nullptr);
            }
        }
        copy.appendChild(voices, nullptr);

        {
            const juce::ScopedLock lock(namesLock);
            copy.setProperty(eqOffId, eqOffNames.joinIntoString("\n"), nullptr);
            copy.setProperty(eqOnId, eqOnNames.joinIntoString("\n"), nullptr);
        }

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
    try
    {
        auto xml = decodeState(data, sizeInBytes);
        if (xml != nullptr && xml->getTagName().equalsIgnoreCase(kRootType))
        {
            // A root spelled in another case is accepted, and saved again in ours.
            juce::ValueTree loaded(kRootType);
            loaded.copyPropertiesAndChildrenFrom(juce::ValueTree::fromXml(*xml), nullptr);

            std::vector<Saved> voices;
            const juce::ValueTree voicesTree = loaded.getChildWithName(voicesId);
            for (const auto& element : voicesTree)
                if (auto voice = readVoice(element))
                    voices.push_back(*voice);
            loaded.removeChild(voicesTree, nullptr);

            // A parameter the state does not mention keeps its current value.
            for (auto* parameter : getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                    if (!loaded.getChildWithProperty("id", ranged->getParameterID()).isValid())
                    {
                        juce::ValueTree element("PARAM");
                        element.setProperty("id", ranged->getParameterID(), nullptr);
                        element.setProperty("value", ranged->convertFrom0to1(ranged->getValue()), nullptr);
                        loaded.appendChild(element, nullptr);
                    }

            {
                const juce::ScopedLock lock(namesLock);
                eqOffNames = namesFrom(loaded.getProperty(eqOffId).toString());
                eqOnNames = namesFrom(loaded.getProperty(eqOnId).toString());
            }

            state.replaceState(loaded);
            replaceSavedVoices(std::move(voices));
            stateLoaded.store(1);
        }
    }
    catch (...)
    {
        // An unreadable state changes nothing.
    }

    // A project saved while a reset was pending must not start with one.
    if (auto* reset = state.getParameter("reset"))
        reset->setValueNotifyingHost(0.0f);
}
