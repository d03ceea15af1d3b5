// Decoding the saved state: JUCE's binary wrapper, a refusal of everything our writer never
// produces, then the parameter tree, the voices and the name lists, each bounded.
#include "StateFormat.h"

#include "qm/StateDocument.h"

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

std::optional<SavedVoice> readVoice(const juce::ValueTree& element)
{
    const juce::StringArray parts = splitAt(element.getProperty(stateIds::spectrum).toString(), ' ', kNumBands);
    if (parts.size() < kNumBands)
        return std::nullopt;

    SavedVoice saved;
    // 47 bytes of buffer: at most 46 bytes of whole characters and the terminator.
    element.getProperty(stateIds::name).toString().copyToUTF8(saved.name, kNameBytes - 1);
    for (int b = 0; b < kNumBands; ++b)
        saved.spectrum[b] = std::pow(10.0f, 0.1f * static_cast<float>(qm::numberFrom(parts[b])));
    saved.logPitch = static_cast<float>(qm::numberFrom(element.getProperty(stateIds::pitch).toString()));
    // A voice that does not hold numbers everywhere would carry its NaN into the curve and into
    // every later save; it is left out, as one with a short spectrum is.
    const bool finite = std::isfinite(saved.logPitch)
                     && std::all_of(std::begin(saved.spectrum), std::end(saved.spectrum), [](float power) { return std::isfinite(power); });
    if (!finite)
        return std::nullopt;
    const double frames = qm::numberFrom(element.getProperty(stateIds::frames).toString());
    saved.n = std::isfinite(frames) ? static_cast<std::int32_t>(std::clamp(frames, 0.0, double(std::numeric_limits<std::int32_t>::max()))) : 0;
    return saved;
}

} // namespace

juce::StringArray splitAt(const juce::String& text, juce::juce_wchar separator, int maxParts)
{
    juce::StringArray parts;
    forEachPart(text, separator, [&](juce::String part) {
        parts.add(std::move(part));
        return parts.size() < maxParts;
    });
    return parts;
}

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

std::optional<DecodedState> decodeState(const void* data, int sizeInBytes)
{
    auto xml = qm::parseStateDocument(data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(stateIds::root.toString()))
        return std::nullopt;

    DecodedState decoded;
    // A root spelled in another case is accepted, and saved again in ours.
    decoded.parameters = juce::ValueTree(stateIds::root);
    decoded.parameters.copyPropertiesAndChildrenFrom(juce::ValueTree::fromXml(*xml), nullptr);

    const juce::ValueTree voicesTree = decoded.parameters.getChildWithName(stateIds::voices);
    for (const auto& element : voicesTree)
    {
        if (static_cast<int>(decoded.voices.size()) == kMaxSavedVoices)
            break;
        if (auto voice = readVoice(element))
            decoded.voices.push_back(*voice);
    }
    decoded.parameters.removeChild(voicesTree, nullptr);
    qm::readParameterValues(decoded.parameters, stateIds::parameter, stateIds::value);

    decoded.eqOffNames = namesFrom(decoded.parameters.getProperty(stateIds::eqOff).toString());
    decoded.eqOnNames = namesFrom(decoded.parameters.getProperty(stateIds::eqOn).toString());
    return decoded;
}
} // namespace velmar
