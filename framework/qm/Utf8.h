// Names travel as raw bytes between processes (the channel table, saved states). JUCE's UTF-8
// iteration steps over the bytes a lead byte announces without checking them, so a malformed name
// would be read past its end; every name is made well-formed before a client uses it, and again
// before it becomes text.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace qm
{
/** Replaces every byte that does not belong to a well-formed UTF-8 sequence with '?', in place,
    up to the first NUL. Allocation-free, for the audio thread. */
void makeWellFormedUtf8(char* text, std::size_t capacity);

/** True when the bytes up to the first NUL (or `size`) are well-formed UTF-8. */
bool isWellFormedUtf8(const char* text, std::size_t size);

/** The text of a fixed-size name field (a table channel or a voice): the bytes up to the first
    NUL within the capacity, repaired as above, converted with an explicit length. A name read
    while another thread renames it can be half of each, so every name that becomes a
    juce::String goes through here. Allocates: not for the audio thread. */
juce::String nameText(const char* bytes, std::size_t capacity);

template <std::size_t N>
juce::String nameText(const char (&bytes)[N])
{
    return nameText(bytes, N);
}

/** The longest start of the text whose UTF-8 takes at most maxBytes, cut between characters.
    Linear in the text, so a huge name from a host costs no more than reading it. */
juce::String fitUtf8Bytes(const juce::String& text, std::size_t maxBytes);
} // namespace qm
