// Names travel as raw bytes between processes (the channel table, saved states). JUCE's UTF-8
// iteration steps over the bytes a lead byte announces without checking them, so a malformed name
// would be read past its end; every name is made well-formed before a client uses it, and again
// before it becomes text.
#pragma once

#include "qm/NameBytes.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

namespace qm
{
/** The text of a fixed-size name field (a table channel or a voice): the bytes up to the first
    NUL within the capacity, cleaned by cleanName, converted with an explicit length. A name read
    while another thread renames it can be half of each, so every name that becomes a
    juce::String goes through here. Allocates: not for the audio thread. */
juce::String nameText(const char* bytes, std::size_t capacity);

template <std::size_t N>
juce::String nameText(const char (&bytes)[N])
{
    return nameText(bytes, N);
}

/** Bytes from the environment or the file system (a path, the reason a file is refused) as text
    to show: cleaned as a name is, so that no escape reaches a terminal or a window. */
juce::String displayText(const std::string& bytes);

/** The longest start of the text whose UTF-8 takes at most maxBytes, cut between characters.
    Linear in the text, so a huge name from a host costs no more than reading it. */
juce::String fitUtf8Bytes(const juce::String& text, std::size_t maxBytes);
} // namespace qm
