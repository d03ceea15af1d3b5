// Names travel as raw bytes between processes (the channel table, saved states, a host's track
// name): the checks and the one repair that every name goes through when it is published or read.
// Plain C++ without allocation, so the audio thread and the shared-file code use it as well.
#pragma once

#include <cstddef>

namespace qm
{
/** True when the bytes up to the first NUL (or `size`) are well-formed UTF-8. */
bool isWellFormedUtf8(const char* text, std::size_t size);

/** Replaces every byte that does not belong to a well-formed UTF-8 sequence with '?', in place,
    up to the first NUL. */
void makeWellFormedUtf8(char* text, std::size_t capacity);

/** Makes a name safe to show anywhere, in place, up to the first NUL within the capacity: bytes
    that are not well-formed UTF-8 become '?', and the control characters (C0, DEL and C1: line
    feeds, tabs, terminal escapes) are taken out; the bytes freed at the end become NUL. Returns
    the name's length in bytes. Every name published to the table and every name read from it
    goes through here. */
std::size_t cleanName(char* text, std::size_t capacity);
} // namespace qm
