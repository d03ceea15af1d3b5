// Decoding the saved state: JUCE's binary wrapper, a refusal of everything our writer never
// produces, then the parameter tree, the voices and the name lists, each bounded.
#include "StateFormat.h"

#include "qm/Utf8.h"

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

bool startsWith(const char* text, std::size_t size, std::size_t at, const char* prefix)
{
    const std::size_t length = std::strlen(prefix);
    return at + length <= size && std::memcmp(text + at, prefix, length) == 0;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/** Length of a reference starting at text[at] == '&' that XML predefines or that is numeric,
    or 0. */
std::size_t referenceLength(const char* text, std::size_t size, std::size_t at)
{
    for (const char* named : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (startsWith(text, size, at, named))
            return std::strlen(named);
    if (!startsWith(text, size, at, "&#"))
        return 0;
    const bool hex = startsWith(text, size, at, "&#x");
    std::size_t i = at + (hex ? 3 : 2);
    const std::size_t firstDigit = i;
    while (i < size && (hex ? std::isxdigit(static_cast<unsigned char>(text[i])) != 0 : (text[i] >= '0' && text[i] <= '9')))
        ++i;
    return i > firstDigit && i < size && text[i] == ';' ? i + 1 - at : 0;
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
        saved.spectrum[b] = std::pow(10.0f, 0.1f * static_cast<float>(numberFrom(parts[b])));
    saved.logPitch = static_cast<float>(numberFrom(element.getProperty(stateIds::pitch).toString()));
    // A voice that does not hold numbers everywhere would carry its NaN into the curve and into
    // every later save; it is left out, as one with a short spectrum is.
    const bool finite = std::isfinite(saved.logPitch)
                     && std::all_of(std::begin(saved.spectrum), std::end(saved.spectrum), [](float power) { return std::isfinite(power); });
    if (!finite)
        return std::nullopt;
    const double frames = numberFrom(element.getProperty(stateIds::frames).toString());
    saved.n = std::isfinite(frames) ? static_cast<std::int32_t>(std::clamp(frames, 0.0, double(std::numeric_limits<std::int32_t>::max()))) : 0;
    return saved;
}

/** Every parameter value becomes a number here, so that nothing later hands the text to JUCE's
    number reader. */
void readParameterValues(juce::ValueTree& parameters)
{
    for (auto element : parameters)
        if (element.hasType(stateIds::parameter) && element.hasProperty(stateIds::value))
            element.setProperty(stateIds::value, numberFrom(element.getProperty(stateIds::value).toString()), nullptr);
}

/** JUCE's binary wrapper decoded by its own rule, except that XML with a parse error (which
    JUCE's lenient parser would half-accept), or with anything our writer never produces, counts
    as invalid. */
std::unique_ptr<juce::XmlElement> parseDocument(const void* data, int sizeInBytes)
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
    if (!qm::isWellFormedUtf8(text, static_cast<size_t>(textBytes)))
        return nullptr;
    const auto length = static_cast<std::size_t>(textBytes);
    if (!isPlainDocument(text, strnlen(text, length)))
        return nullptr;
    const auto xmlText = juce::String::fromUTF8(text, static_cast<int>(strnlen(text, length)));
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
} // namespace

bool isPlainDocument(const char* text, std::size_t size)
{
    if (size > kMaxDocumentBytes)
        return false;
    std::size_t i = 0;
    while (i < size && isSpace(text[i]))
        ++i;
    if (startsWith(text, size, i, "<?xml") && i + 5 < size && (isSpace(text[i + 5]) || text[i + 5] == '?'))
    {
        const char* end = static_cast<const char*>(std::memchr(text + i, '>', size - i));
        if (end == nullptr || end[-1] != '?')
            return false;
        i = static_cast<std::size_t>(end - text) + 1;
    }
    // JUCE's parser appends each reference to the text read so far by copying all of it, so a
    // value with many references costs their count times its length. Our own states stay far
    // below this bound (a thousand listed names cost some 25 million bytes copied).
    constexpr std::size_t kMaxCopiedBytes = 256u << 20;
    std::size_t copied = 0;
    std::size_t valueStart = i;
    for (; i < size; ++i)
    {
        const char c = text[i];
        if (c == '<' && i + 1 < size && (text[i + 1] == '?' || text[i + 1] == '!'))
            return false;
        if (c == '"' || c == '\'' || c == '>')
            valueStart = i + 1;
        if (c == '&')
        {
            const std::size_t length = referenceLength(text, size, i);
            copied += i - valueStart;
            if (length == 0 || copied > kMaxCopiedBytes)
                return false;
            i += length - 1;
        }
    }
    return true;
}

double numberFrom(const juce::String& text)
{
    const auto utf8 = text.toRawUTF8();
    const char* begin = utf8;
    const char* end = utf8 + std::strlen(utf8);
    while (begin < end && isSpace(*begin))
        ++begin;
    if (begin < end && *begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
    double value = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error == std::errc::result_out_of_range)
        return (*begin == '-' ? -1.0 : 1.0) * std::numeric_limits<double>::infinity();
    return error == std::errc() && stop != begin ? value : 0.0;
}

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
    auto xml = parseDocument(data, sizeInBytes);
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
    readParameterValues(decoded.parameters);

    decoded.eqOffNames = namesFrom(decoded.parameters.getProperty(stateIds::eqOff).toString());
    decoded.eqOnNames = namesFrom(decoded.parameters.getProperty(stateIds::eqOn).toString());
    return decoded;
}
} // namespace velmar
