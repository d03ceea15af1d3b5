// Values the audio thread publishes and other threads read without a lock. A relaxed atomic is
// the same machine code as a plain load or store, without the undefined behaviour of a data race.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

namespace velmar
{
template <typename T>
class Relaxed
{
public:
    Relaxed(T initial = T{}) noexcept : value(initial) {}
    Relaxed(const Relaxed& other) noexcept : value(other.load()) {}
    Relaxed& operator=(const Relaxed& other) noexcept
    {
        store(other.load());
        return *this;
    }
    Relaxed& operator=(T next) noexcept
    {
        store(next);
        return *this;
    }
    operator T() const noexcept { return load(); }

    T load() const noexcept { return value.load(std::memory_order_relaxed); }
    void store(T next) noexcept { value.store(next, std::memory_order_relaxed); }
    T exchange(T next) noexcept { return value.exchange(next, std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};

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
