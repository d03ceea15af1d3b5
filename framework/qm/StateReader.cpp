// The state reader: one forward pass over the text with a fixed stack of open tags, so that no
// document, however deep, long or full of references, costs more than reading it once.
#include "qm/StateReader.h"

#include "qm/Utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qm
{
namespace
{
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/** XML's name characters, with every non-ASCII byte allowed: the text is well-formed UTF-8. */
bool isNameStart(char c)
{
    // Bytes from 0x80 up pass without decoding, since wrappedStateText has already checked the
    // UTF-8. The cast matters where char is signed: such a byte would otherwise compare as
    // negative.
    return isAsciiLetter(c) || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c)
{
    return isNameStart(c) || isDigit(c) || c == '-' || c == '.';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first, so std::equal never runs past the end of `b`. Only the root
    // tag is matched this way; end tags, attributes and parameter elements must match exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(x))
                   == juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(y));
           });
}

/** A character XML allows in a document. */
bool isXmlChar(std::uint32_t c)
{
    // Leaves out NUL and most control characters, the surrogates 0xD800 to 0xDFFF, and 0xFFFE and
    // 0xFFFF. A saturated reference value of 0x110000 fails here too.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

struct Reference
{
    std::size_t length = 0; // 0: not a reference XML allows
    std::uint32_t codePoint = 0;
};

/** The reference that starts at text[at] == '&'. */
Reference referenceAt(std::string_view text, std::size_t at)
{
    static constexpr std::pair<std::string_view, char> kPredefined[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    const auto rest = text.substr(at);
    for (const auto& [spelling, character] : kPredefined)
        if (rest.substr(0, spelling.size()) == spelling)
            return {spelling.size(), static_cast<std::uint32_t>(character)};
    if (rest.substr(0, 2) != "&#")
        return {};
    // Only a lower-case x marks hexadecimal. "&#X41;" is taken as decimal, finds no digit at the X
    // and is refused.
    const bool hex = rest.size() > 2 && rest[2] == 'x';
    const int base = hex ? 16 : 10;
    std::size_t i = hex ? 3 : 2;
    const std::size_t firstDigit = i;
    std::uint32_t value = 0;
    for (; i < rest.size(); ++i)
    {
        // Non-digits give a negative value, and the comparison with `base` stops a decimal
        // reference at a letter from a to f.
        const int digit = juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(rest[i]));
        if (digit < 0 || digit >= base)
            break;
        // Saturates above the largest code point instead of wrapping.
        value = std::min<std::uint32_t>(value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit), 0x110000);
    }
    // Needs at least one digit, a closing semicolon and a permitted character. For "&#x41;" the
    // loop stops at i = 5 with value 65, so the result is length 6, code point 65.
    if (i == firstDigit || i >= rest.size() || rest[i] != ';' || !isXmlChar(value))
        return {};
    return {i + 1, value};
}

// Encodes one code point in one to four bytes: U+00E9 becomes 0xC3 0xA9. The code points come from
// referenceAt, so surrogates and values above 0x10FFFF do not arrive here.
void appendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

/** One name and one quoted value, as a start tag holds them. Shared by the reader, which checks
    every tag once, and by the attribute lookup, which walks an already checked tag again. */
struct AttributeScan
{
    std::string_view name;
    // The raw text between the quotes, references still undecoded; attributeText decodes it. Both
    // members are views into the scanned text and hold no copy.
    std::string_view value;
};

/** The attribute at text[at] (after white space), advancing `at` past it; nothing when the text
    there is not a well-formed attribute. */
std::optional<AttributeScan> scanAttribute(std::string_view text, std::size_t& at)
{
    // Works on a copy of the position, so `at` stays where it was when the scan fails.
    std::size_t i = at;
    if (i >= text.size() || !isNameStart(text[i]))
        return std::nullopt;
    const std::size_t nameStart = i;
    while (i < text.size() && isNameChar(text[i]))
        ++i;
    const std::size_t nameEnd = i;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    if (i >= text.size() || text[i] != '=')
        return std::nullopt;
    ++i;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\''))
        return std::nullopt;
    const char quote = text[i++];
    const std::size_t valueStart = i;
    // Only the quote character that opened the value ends it; the other kind is ordinary content,
    // as in a="it's".
    for (; i < text.size() && text[i] != quote; ++i)
    {
        // XML forbids a bare '<' in a value, so a missing closing quote is usually noticed at the
        // next tag.
        if (text[i] == '<')
            return std::nullopt;
        if (text[i] == '&')
        {
            const auto reference = referenceAt(text, i);
            if (reference.length == 0)
                return std::nullopt;
            // Stops on the semicolon; the loop's own increment then steps past it.
            i += reference.length - 1;
        }
    }
    if (i >= text.size())
        return std::nullopt;
    at = i + 1;
    return AttributeScan{text.substr(nameStart, nameEnd - nameStart), text.substr(valueStart, i - valueStart)};
}

/** A forward cursor over the document with the pieces of XML's grammar we accept. */
class DocumentReader
{
public:
    DocumentReader(std::string_view documentText, StateVisitor& documentVisitor) : text(documentText), visitor(documentVisitor) {}

    // Reads in document order: byte order mark, declaration, prolog, root element, trailing
    // markup. The visitor is called along the way, so it may have received elements by the time
    // this returns false; what it gathered counts only after true.
    bool read()
    {
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            pos = 3;
        skipSpace();
        // The character after "<?xml" tells the declaration from an instruction whose name merely
        // begins that way, such as "<?xml-stylesheet", which skipMisc handles.
        if (startsWith("<?xml") && pos + 5 < text.size() && (isSpace(text[pos + 5]) || text[pos + 5] == '?') && !skipPast("?>"))
            return false;
        if (!skipMisc(true))
            return false;
        // skipMisc also stops at markup it does not accept, such as a second DOCTYPE. That still
        // begins with '<' and is then refused by skipMarkup inside readElementContent.
        if (!startsWith("<") || !readElementContent())
            return false;
        // Only white space, comments and instructions may follow the root; a second root element
        // or stray text leaves `pos` short of the end.
        return skipMisc(false) && pos == text.size();
    }

private:
    std::string_view text;
    StateVisitor& visitor;
    // Never exceeds text.size(): startsWith calls substr(pos), which throws beyond the end.
    // Advance it only over characters known to be there.
    std::size_t pos = 0;
    // Entries below `depth` are the names of the open elements, outermost first, as views into
    // `text`; entries from `depth` up are stale or empty.
    std::array<std::string_view, kMaxStateDepth> open{};
    int depth = 0;

    bool startsWith(std::string_view prefix) const { return text.substr(pos, prefix.size()) == prefix; }

    void skipSpace()
    {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
    }

    /** Moves past the next occurrence of the marker; false when there is none. */
    bool skipPast(std::string_view marker)
    {
        const auto found = text.find(marker, pos);
        if (found == std::string_view::npos)
            return false;
        pos = found + marker.size();
        return true;
    }

    /** White space, comments and processing instructions; before the root also one DOCTYPE
        without an internal subset (its entities would be ours to expand). Stops at anything else. */
    bool skipMisc(bool beforeRoot)
    {
        bool doctypeSeen = false;
        for (;;)
        {
            skipSpace();
            if (startsWith("<!--") || startsWith("<?"))
            {
                if (!skipMarkup())
                    return false;
            }
            else if (beforeRoot && !doctypeSeen && startsWith("<!DOCTYPE"))
            {
                const auto close = text.find('>', pos);
                if (close == std::string_view::npos || text.substr(pos, close - pos).find('[') != std::string_view::npos)
                    return false;
                pos = close + 1;
                doctypeSeen = true;
            }
            else
                return true;
        }
    }

    /** A comment, a processing instruction or a CDATA section at pos. */
    bool skipMarkup()
    {
        if (startsWith("<!--"))
            return skipPast("-->");
        // CDATA is character data, so it is accepted only inside an element. Its content is
        // skipped unchecked, since '&' and '<' have no special meaning there.
        if (startsWith("<![CDATA["))
            return depth > 0 && skipPast("]]>");
        if (startsWith("<?"))
        {
            pos += 2;
            if (pos >= text.size() || !isNameStart(text[pos]))
                return false;
            return skipPast("?>");
        }
        return false;
    }

    // Returns an empty view, without moving, when no name starts here. Both callers then refuse
    // the tag: an open element's name is never empty, so an empty end tag cannot match.
    std::string_view readName()
    {
        const std::size_t start = pos;
        if (pos < text.size() && isNameStart(text[pos]))
            while (pos < text.size() && isNameChar(text[pos]))
                ++pos;
        return text.substr(start, pos - start);
    }

    /** Character data up to the next '<': every reference must be one XML allows. */
    bool skipText()
    {
        // Character data is checked and dropped; the visitor receives elements and their
        // attributes only.
        while (pos < text.size() && text[pos] != '<')
        {
            if (text[pos] == '&')
            {
                const auto reference = referenceAt(text, pos);
                if (reference.length == 0)
                    return false;
                pos += reference.length;
            }
            else
                ++pos;
        }
        return true;
    }

    /** The root element and everything inside it, iteratively: `open` holds the tags that are
        still open, so end tags are matched without recursion. */
    bool readElementContent()
    {
        // The test comes last because `depth` is still 0 before the root tag is read. A root such
        // as <a/> leaves it at 0 and ends the loop after one pass.
        do
        {
            // Running out of text while an element is open means the document was cut short, so it
            // is refused.
            if (!skipText() || pos >= text.size())
                return false;
            if (startsWith("</"))
            {
                pos += 2;
                const auto name = readName();
                skipSpace();
                // The depth test must come first: it keeps the index from going below zero when an
                // end tag appears with nothing open.
                if (depth == 0 || name != open[static_cast<std::size_t>(depth - 1)] || !startsWith(">"))
                    return false;
                ++pos;
                --depth;
            }
            else if (startsWith("<!") || startsWith("<?"))
            {
                if (!skipMarkup())
                    return false;
            }
            else if (!readStartTag())
                return false;
        } while (depth > 0);
        return true;
    }

    bool readStartTag()
    {
        ++pos; // '<'
        const auto name = readName();
        // Refused before the visitor hears of it, so visitors see depths from 1 to kMaxStateDepth.
        // An empty element one level deeper is refused as well, though it would need no stack
        // entry.
        if (name.empty() || depth == kMaxStateDepth)
            return false;
        const std::size_t attributesStart = pos;
        for (;;)
        {
            const std::size_t beforeSpace = pos;
            skipSpace();
            if (startsWith("/>") || startsWith(">"))
                break;
            // White space must precede each attribute, so a="1"b="2" is refused. scanAttribute
            // moves `pos` itself on success.
            if (pos == beforeSpace || !scanAttribute(text, pos))
                return false;
        }
        const bool empty = startsWith("/>");
        // Called before any child is read, so parents arrive before their contents, with the root
        // at depth 1. The slice ends before "/>" or ">", which lets StateAttributes::find treat
        // its end as the end of the attributes.
        visitor.element(depth + 1, name, StateAttributes(text.substr(attributesStart, pos - attributesStart)));
        pos += empty ? 2 : 1;
        if (!empty)
            open[static_cast<std::size_t>(depth++)] = name;
        return true;
    }
};

/** The decimal exponent of a number's first significant digit, saturated; used only to tell an
    underflow from an overflow, which from_chars reports alike. */
long long decimalMagnitude(std::string_view number)
{
    std::size_t i = 0;
    if (i < number.size() && (number[i] == '-' || number[i] == '+'))
        ++i;
    long long digitsBeforePoint = 0;
    long long leadingZeros = 0;
    bool significant = false;
    bool afterPoint = false;
    for (; i < number.size() && (isDigit(number[i]) || number[i] == '.'); ++i)
    {
        if (number[i] == '.')
            afterPoint = true;
        else if (!significant && number[i] == '0')
            leadingZeros += afterPoint ? 1 : 0;
        else
        {
            significant = true;
            if (!afterPoint)
                ++digitsBeforePoint;
        }
    }
    long long exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E'))
    {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        for (; i < number.size() && isDigit(number[i]); ++i)
            exponent = std::min(exponent * 10 + (number[i] - '0'), 1LL << 40);
        exponent = negative ? -exponent : exponent;
    }
    // "1e400" gives 400 + 1 - 1 = 400; "0.001e-400" gives -400 - 2 - 1 = -403. numberFrom needs
    // only the sign.
    return exponent + (digitsBeforePoint > 0 ? digitsBeforePoint - 1 : -leadingZeros - 1);
}
} // namespace

// Strips the wrapper and returns a view into `data`, which must therefore outlive the result and
// everything read from it.
std::optional<std::string_view> wrappedStateText(const void* data, int sizeInBytes)
{
    constexpr int kHeaderBytes = 8;
    constexpr std::uint32_t kMagic = 0x21324356; // "VC2!"
    if (data == nullptr || sizeInBytes <= kHeaderBytes || juce::ByteOrder::littleEndianInt(data) != kMagic)
        return std::nullopt;
    // A stated length above the int range turns negative in this conversion and is refused with
    // zero.
    const auto stated = static_cast<int>(juce::ByteOrder::littleEndianInt(static_cast<const char*>(data) + 4));
    if (stated <= 0)
        return std::nullopt;
    const char* text = static_cast<const char*>(data) + kHeaderBytes;
    // Takes the smaller of the stated and the available length, then stops at the first NUL. With
    // 108 bytes given and 90 stated, at most 90 are read.
    const auto length = strnlen(text, static_cast<std::size_t>(std::min(sizeInBytes - kHeaderBytes, stated)));
    if (length == 0 || length > kMaxStateDocumentBytes || !isWellFormedUtf8(text, length))
        return std::nullopt;
    return std::string_view(text, length);
}

// Rescans the tag on each call and returns the first match, so a repeated name yields its earliest
// value. The reader has already checked the tag, so a failed scan means its end. An attribute
// present but empty gives an empty view, not nullopt.
std::optional<std::string_view> StateAttributes::find(std::string_view name) const
{
    std::size_t at = 0;
    for (;;)
    {
        while (at < text.size() && isSpace(text[at]))
            ++at;
        const auto attribute = scanAttribute(text, at);
        if (!attribute)
            return std::nullopt;
        if (attribute->name == name)
            return attribute->value;
    }
}

bool readStateDocument(std::string_view text, StateVisitor& visitor)
{
    if (text.size() > kMaxStateDocumentBytes)
        return false;
    return DocumentReader(text, visitor).read();
}

juce::String attributeText(std::string_view rawValue)
{
    if (rawValue.find('&') == std::string_view::npos)
        return juce::String::fromUTF8(rawValue.data(), static_cast<int>(rawValue.size()));
    std::string decoded;
    // A reference is always longer than the UTF-8 it stands for, so the raw size is enough.
    decoded.reserve(rawValue.size());
    for (std::size_t i = 0; i < rawValue.size(); ++i)
    {
        const auto reference = rawValue[i] == '&' ? referenceAt(rawValue, i) : Reference{};
        // An '&' that starts no valid reference is kept as it is; values from a checked document
        // contain none.
        if (reference.length == 0)
        {
            decoded += rawValue[i];
            continue;
        }
        appendUtf8(decoded, reference.codePoint);
        i += reference.length - 1;
    }
    return juce::String::fromUTF8(decoded.data(), static_cast<int>(decoded.size()));
}

double numberFrom(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size() && isSpace(text[begin]))
        ++begin;
    // from_chars accepts no leading '+', so one is skipped. In "+-5" it stays, the conversion
    // fails and the result is 0.
    if (begin + 1 < text.size() && text[begin] == '+' && text[begin + 1] != '-')
        ++begin;
    const auto number = text.substr(begin);
    double value = 0.0;
    const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Just the characters from_chars consumed: "12abc" leaves "12", and text with no number leaves
    // nothing.
    const auto spelled = number.substr(0, static_cast<std::size_t>(stop - number.data()));
    if (error == std::errc::result_out_of_range)
    {
        const double sign = spelled.substr(0, 1) == "-" ? -1.0 : 1.0;
        // "1e-400" has a negative magnitude and becomes 0, while "-1e400" becomes minus infinity.
        // The sign is kept on a zero too.
        return decimalMagnitude(spelled) < 0 ? sign * 0.0 : sign * std::numeric_limits<double>::infinity();
    }
    return error == std::errc() && !spelled.empty() ? value : 0.0;
}

double numberFrom(const juce::String& text)
{
    const char* utf8 = text.toRawUTF8();
    return numberFrom(std::string_view(utf8, std::strlen(utf8)));
}

ParameterDocument::ParameterDocument(std::string_view rootTag, std::vector<std::string_view> rootAttributeNames)
    : root(rootTag), attributeNames(std::move(rootAttributeNames)), attributeValues(attributeNames.size())
{
}

bool ParameterDocument::read(std::string_view text)
{
    // Needs both a well-formed document and the expected root. Values stored before a malformed
    // part remain after false, so use them only after true.
    return readStateDocument(text, *this) && rootMatches;
}

juce::String ParameterDocument::rootAttribute(std::string_view name) const
{
    // A name that was not requested at construction and one absent from the document both give an
    // empty string.
    for (std::size_t i = 0; i < attributeNames.size(); ++i)
        if (attributeNames[i] == name)
            return attributeValues[i];
    return {};
}

void ParameterDocument::element(int depth, std::string_view name, const StateAttributes& attributes)
{
    if (depth == 1)
    {
        rootMatches = equalsIgnoringCase(name, root);
        if (rootMatches)
            for (std::size_t i = 0; i < attributeNames.size(); ++i)
                if (const auto value = attributes.find(attributeNames[i]))
                    attributeValues[i] = attributeText(*value);
        return;
    }
    // With the wrong root everything below is ignored, though the reader still goes through the
    // rest; read() then returns false.
    if (!rootMatches)
        return;
    if (depth == 2 && name == parameterNames::element)
    {
        // Parameters beyond the limit are dropped without making the document invalid, and are not
        // passed to otherElement either.
        if (parameterList.size() < kMaxParameters)
        {
            const auto id = attributes.find(parameterNames::id);
            const auto value = attributes.find(parameterNames::value);
            // A missing id is stored as empty text. A missing value is stored as nullopt, which
            // keeps it apart from unreadable text, read as 0.
            parameterList.push_back({attributeText(id.value_or(std::string_view())),
                                     value ? std::optional<double>(numberFrom(attributeText(*value))) : std::nullopt});
        }
        return;
    }
    // Reached by elements at depth 2 with another name and by everything deeper, including
    // children of a parameter element.
    otherElement(depth, name, attributes);
}

// Does nothing, so elements that are not parameters are passed over rather than refused.
void ParameterDocument::otherElement(int, std::string_view, const StateAttributes&) {}
} // namespace qm
