// Names as JUCE text: repaired and cleaned first, and cut to a byte budget.
#include "qm/Utf8.h"

#include <string>

namespace qm
{
juce::String nameText(const char* bytes, std::size_t capacity)
{
    if (bytes == nullptr)
        return {};
    // Copied first, so that bytes another thread changes meanwhile cannot move the end.
    std::string copy(bytes, capacity);
    copy.resize(cleanName(copy.data(), copy.size()));
    return juce::String::fromUTF8(copy.data(), static_cast<int>(copy.size()));
}

juce::String displayText(const std::string& bytes)
{
    return nameText(bytes.data(), bytes.size());
}

juce::String fitUtf8Bytes(const juce::String& text, std::size_t maxBytes)
{
    if (text.getNumBytesAsUTF8() <= maxBytes)
        return text;
    std::size_t bytes = 0;
    int characters = 0;
    for (auto c = text.getCharPointer(); !c.isEmpty(); ++c, ++characters)
    {
        bytes += juce::CharPointer_UTF8::getBytesRequiredFor(*c);
        if (bytes > maxBytes)
            break;
    }
    return text.substring(0, characters);
}
} // namespace qm
