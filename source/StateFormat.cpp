// Decoding the saved state with our own reader: the parameter tree, the voices and the name
// lists, each bounded.
#include "StateFormat.h"

#include "qm/StateReader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmar
{
namespace
{

/** Calls part(text) for each part between separators, in order, until it returns false. */
template <typename Visit>
void forEachPart(const juce::String& text, juce::juce_wchar separator, Visit&& part)
{
    auto start = text.getCharPointer();
    for (auto p = start;; ++p)
    {
        const juce::juce_wchar c = *p;
        if (c == 0 || c == separator)
        {
            if (!part(juce::String(start, p)) || c == 0)
                return;
            start = p + 1;
        }
    }
}

/** The first maxParts parts of the text split at every single occurrence of the separator, empty
    parts kept; linear in the text. */
juce::StringArray splitAt(const juce::String& text, juce::juce_wchar separator, int maxParts)
{
    juce::StringArray parts;
    forEachPart(text, separator, [&](juce::String part) {
        parts.add(std::move(part));
        return parts.size() < maxParts;
    });
    return parts;
}

/** The lines of a name list that hold more than white space, at most kMaxListedNames of them. */
juce::StringArray namesFrom(const juce::String& text)
{
    juce::StringArray names;
    forEachPart(text, '\n', [&](juce::String part) {
        if (part.containsNonWhitespaceChars())
            names.add(std::move(part));
        return names.size() < kMaxListedNames;
    });
    return names;
}

std::string_view viewOf(const juce::Identifier& name)
{
    return name.getCharPointer().getAddress();
}

juce::String textOf(const qm::StateAttributes& attributes, const juce::Identifier& name)
{
    const auto raw = attributes.find(viewOf(name));
    return raw ? qm::attributeText(*raw) : juce::String();
}

double numberOf(const qm::StateAttributes& attributes, const juce::Identifier& name)
{
    return qm::numberFrom(textOf(attributes, name));
}

/** The parameters and name lists, and every child of the first "voices" list read as a voice,
    whatever its tag, as the format has always been read. */
class VelmarDocument : public qm::ParameterDocument
{
public:
    VelmarDocument() : qm::ParameterDocument(viewOf(stateIds::root), {viewOf(stateIds::eqOff), viewOf(stateIds::eqOn)}) {}

    std::vector<SavedVoice> voices;

private:
    bool inFirstVoiceList = false;
    bool voiceListSeen = false;

    void otherElement(int depth, std::string_view name, const qm::StateAttributes& attributes) override
    {
        if (depth == 2)
        {
            inFirstVoiceList = !voiceListSeen && name == viewOf(stateIds::voices);
            voiceListSeen = voiceListSeen || inFirstVoiceList;
        }
        else if (depth == 3 && inFirstVoiceList && static_cast<int>(voices.size()) < kMaxSavedVoices)
            if (auto voice = readVoice(attributes, kStateNameLimit))
                voices.push_back(*voice);
    }
};

} // namespace

void writeVoiceAttributes(juce::ValueTree& element, const juce::String& name, int frames, float logPitch,
                          const juce::String& spectrum)
{
    element.setProperty(stateIds::name, name, nullptr);
    element.setProperty(stateIds::frames, frames, nullptr);
    element.setProperty(stateIds::pitch, static_cast<double>(logPitch), nullptr);
    element.setProperty(stateIds::spectrum, spectrum, nullptr);
}

std::optional<SavedVoice> readVoice(const qm::StateAttributes& attributes, std::size_t nameByteLimit)
{
    const juce::StringArray parts = splitAt(textOf(attributes, stateIds::spectrum), ' ', kNumBands);
    if (parts.size() < kNumBands)
        return std::nullopt;

    SavedVoice saved;
    textOf(attributes, stateIds::name).copyToUTF8(saved.name, std::min(nameByteLimit, sizeof(saved.name)));
    for (int b = 0; b < kNumBands; ++b)
        saved.spectrum[b] = std::pow(10.0f, 0.1f * static_cast<float>(qm::numberFrom(parts[b])));
    saved.logPitch = static_cast<float>(numberOf(attributes, stateIds::pitch));
    // A voice that does not hold numbers everywhere would carry its NaN into the curve and into
    // every later save; it is left out, as one with a short spectrum is.
    const bool finite = std::isfinite(saved.logPitch)
                     && std::all_of(std::begin(saved.spectrum), std::end(saved.spectrum), [](float power) { return std::isfinite(power); });
    if (!finite)
        return std::nullopt;
    const double frames = numberOf(attributes, stateIds::frames);
    saved.n = std::isfinite(frames) ? static_cast<std::int32_t>(std::clamp(frames, 0.0, double(std::numeric_limits<std::int32_t>::max()))) : 0;
    return saved;
}

std::optional<DecodedState> decodeState(const void* data, int sizeInBytes)
{
    const auto text = qm::wrappedStateText(data, sizeInBytes);
    VelmarDocument document;
    if (!text || !document.read(*text))
        return std::nullopt;

    // The tree holds only what the value-tree state reads, with every value already a number:
    // JUCE's number reader and its identifier pool never see the document's text. A root spelled
    // in another case is accepted, and saved again in ours.
    DecodedState decoded;
    decoded.parameters = juce::ValueTree(stateIds::root);
    const auto eqOffText = document.rootAttribute(viewOf(stateIds::eqOff));
    const auto eqOnText = document.rootAttribute(viewOf(stateIds::eqOn));
    decoded.parameters.setProperty(stateIds::eqOff, eqOffText, nullptr);
    decoded.parameters.setProperty(stateIds::eqOn, eqOnText, nullptr);
    for (const auto& parameter : document.parameters())
    {
        juce::ValueTree element(stateIds::parameter);
        element.setProperty(stateIds::id, parameter.id, nullptr);
        if (parameter.value)
            element.setProperty(stateIds::value, *parameter.value, nullptr);
        decoded.parameters.appendChild(element, nullptr);
    }
    decoded.voices = std::move(document.voices);
    decoded.eqOffNames = namesFrom(eqOffText);
    decoded.eqOnNames = namesFrom(eqOnText);
    return decoded;
}
} // namespace velmar
