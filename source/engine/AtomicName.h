// A voice's name as the engine keeps it: 48 bytes that one thread writes and others read
// without a lock.
#pragma once

#include "engine/Relaxed.h"

#include <cstdint>
#include <cstring>

namespace velmar
{
/** A 48-byte NUL-terminated UTF-8 name held as six relaxed words, so a reader on another thread
    may see a torn name for a moment but never races. */
class AtomicName
{
public:
    static constexpr int kBytes = 48;

    void read(char (&out)[kBytes]) const noexcept
    {
        for (int w = 0; w < kWords; ++w)
        {
            const std::uint64_t word = words[w].load();
            std::memcpy(out + 8 * w, &word, 8);
        }
        out[kBytes - 1] = 0;
    }

    /** Stores all 48 bytes; the caller guarantees a terminator within them. */
    void write(const char (&bytes)[kBytes]) noexcept
    {
        for (int w = 0; w < kWords; ++w)
        {
            std::uint64_t word;
            std::memcpy(&word, bytes + 8 * w, 8);
            words[w].store(word);
        }
    }

    /** Stores a C string cut at 47 bytes. */
    void assign(const char* text) noexcept
    {
        char bytes[kBytes] = {};
        if (text != nullptr)
            std::memcpy(bytes, text, strnlen(text, kBytes - 1));
        write(bytes);
    }

    /** C-string comparison with a NUL-terminated name. */
    bool equals(const char* text) const noexcept
    {
        char mine[kBytes];
        read(mine);
        return std::strcmp(mine, text) == 0;
    }

    bool empty() const noexcept
    {
        const std::uint64_t first = words[0].load();
        char firstByte;
        std::memcpy(&firstByte, &first, 1);
        return firstByte == 0;
    }

private:
    static constexpr int kWords = kBytes / 8;
    Relaxed<std::uint64_t> words[kWords];
};
} // namespace velmar
