// Reading a JUCE-wrapped XML state safely: the binary wrapper, a refusal of every construct that
// JUCE's lenient parser would half-accept or spend minutes on, and numbers read without JUCE's
// number reader.
#include "qm/StateDocument.h"

#include "qm/Utf8.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>

namespace qm
{
namespace
{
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

} // namespace

bool isPlainDocument(const char* text, std::size_t size)
{
    if (size > kMaxStateDocumentBytes)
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

/** Every parameter value becomes a number here, so that nothing later hands the text to JUCE's
    number reader. */
void readParameterValues(juce::ValueTree& parameters, const juce::Identifier& parameterType, const juce::Identifier& valueName)
{
    for (auto element : parameters)
        if (element.hasType(parameterType) && element.hasProperty(valueName))
            element.setProperty(valueName, numberFrom(element.getProperty(valueName).toString()), nullptr);
}

/** JUCE's binary wrapper decoded by its own rule, except that XML with a parse error (which
    JUCE's lenient parser would half-accept), or with anything our writer never produces, counts
    as invalid. */
std::unique_ptr<juce::XmlElement> parseStateDocument(const void* data, int sizeInBytes)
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
    if (!isWellFormedUtf8(text, static_cast<size_t>(textBytes)))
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
} // namespace qm
