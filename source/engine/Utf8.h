// Names arrive as raw bytes from other processes. JUCE's UTF-8 iteration steps over the bytes a
// lead byte announces without checking them, so a malformed name would be read past its end;
// every name is made well-formed before it enters the engine.
#pragma once

#include <cstddef>

namespace velmar
{
/** Replaces every byte that does not belong to a well-formed UTF-8 sequence with '?', in place,
    up to the first NUL. Allocation-free, for the audio thread. */
void makeWellFormedUtf8(char* text, std::size_t capacity);

/** True when the bytes up to the first NUL (or `size`) are well-formed UTF-8. */
bool isWellFormedUtf8(const char* text, std::size_t size);
} // namespace velmar
