// UTF-8 well-formedness (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF) and
// the removal of control characters, and of the two that no document may hold, from names.
#include "qm/NameBytes.h"

namespace qm
{
namespace
{
/** Length of the well-formed sequence starting at s (at most `left` bytes), or 0. */
std::size_t sequenceLength(const unsigned char* s, std::size_t left)
{
    const unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
    if (c >= 0xc2 && c <= 0xdf)
        length = 2;
    else if (c >= 0xe0 && c <= 0xef)
    {
        length = 3;
        if (c == 0xe0)
            low = 0xa0; // no overlong forms
        if (c == 0xed)
            high = 0x9f; // no surrogates
    }
    else if (c >= 0xf0 && c <= 0xf4)
    {
        length = 4;
        if (c == 0xf0)
            low = 0x90;
        if (c == 0xf4)
            high = 0x8f; // nothing above U+10FFFF
    }
    else
        return 0;
    if (length > left || s[1] < low || s[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((s[i] & 0xc0) != 0x80)
            return 0;
    return length;
}

std::size_t textEnd(const unsigned char* bytes, std::size_t size)
{
    std::size_t end = 0;
    while (end < size && bytes[end] != 0)
        ++end;
    return end;
}

/** C0 controls and DEL as one byte, C1 controls (U+0080..U+009F) as their two-byte form. */
bool isControl(const unsigned char* sequence, std::size_t length)
{
    if (length == 1)
        return sequence[0] < 0x20 || sequence[0] == 0x7f;
    return length == 2 && sequence[0] == 0xc2 && sequence[1] < 0xa0;
}

/** U+FFFE and U+FFFF are no characters, and no XML document may hold them, even as a reference:
    a saved state or a voice file naming one could never be read back. */
bool isNonCharacter(const unsigned char* sequence, std::size_t length)
{
    return length == 3 && sequence[0] == 0xef && sequence[1] == 0xbf && (sequence[2] == 0xbe || sequence[2] == 0xbf);
}
} // namespace

bool isWellFormedUtf8(const char* text, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const std::size_t end = textEnd(bytes, size);
    for (std::size_t i = 0; i < end;)
    {
        const std::size_t length = sequenceLength(bytes + i, end - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

void makeWellFormedUtf8(char* text, std::size_t capacity)
{
    auto* bytes = reinterpret_cast<unsigned char*>(text);
    const std::size_t end = textEnd(bytes, capacity);
    for (std::size_t i = 0; i < end;)
    {
        const std::size_t length = sequenceLength(bytes + i, end - i);
        if (length == 0)
        {
            bytes[i] = '?';
            ++i;
        }
        else
            i += length;
    }
}

std::size_t cleanName(char* text, std::size_t capacity)
{
    auto* bytes = reinterpret_cast<unsigned char*>(text);
    const std::size_t end = textEnd(bytes, capacity);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < end;)
    {
        const std::size_t length = sequenceLength(bytes + i, end - i);
        if (length == 0)
        {
            bytes[kept++] = '?';
            ++i;
            continue;
        }
        if (!isControl(bytes + i, length) && !isNonCharacter(bytes + i, length))
            for (std::size_t b = 0; b < length; ++b)
                bytes[kept++] = bytes[i + b];
        i += length;
    }
    for (std::size_t i = kept; i < end; ++i)
        bytes[i] = 0;
    return kept;
}
} // namespace qm
