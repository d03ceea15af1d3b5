// The automixer's shared channel table: its byte layout and the process-wide mapping.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace qm
{
/** The 3840-byte file an automixer publishes: four parallel arrays indexed by channel, little-endian. */
struct ChannelTable
{
    static constexpr int kChannels = 64;
    static constexpr int kNameBytes = 48;
    static constexpr std::uint32_t kGainMask = 0xffffu;
    static constexpr std::uint32_t kEqOffBit = 0x80000000u;

    std::int32_t group[kChannels];      // 1..4 for groups A..D; anything else is no group
    std::uint32_t level[kChannels];     // bits 0-15 gain 0..65535, bit 31 EQ off by default
    std::uint32_t heartbeat[kChannels]; // writer's millisecond counter at its last update
    char name[kChannels][kNameBytes];   // UTF-8, NUL-terminated within the 48 bytes
};

static_assert(sizeof(ChannelTable) == 3840);
static_assert(offsetof(ChannelTable, group) == 0);
static_assert(offsetof(ChannelTable, level) == 256);
static_assert(offsetof(ChannelTable, heartbeat) == 512);
static_assert(offsetof(ChannelTable, name) == 768);

/** The shared table of this process, mapped read-only on the first call (the equaliser never
    writes it); null when it could not be mapped safely. The mapping lives until the process
    unloads the code. */
const ChannelTable* voiceTable();

/** The same file mapped for writing, under the same checks, for the automixer side: the tools
    and the tests. A second mapping of the one file, so its stores show in voiceTable() at once. */
ChannelTable* writableVoiceTable();

/** The table file this process maps (or would map): $TMPDIR/Quillmoor/voices_v1.bin. */
const char* voiceTableFileName();

/** What a look at the table file found. */
struct VoiceTableCheck
{
    enum class Result
    {
        ok,
        missing,   // no folder or no file: nothing has been published here
        wrongSize, // a mapping would replace it with an empty table
        refused,   // not safe to use: the mapping would run without a table
    };
    Result result = Result::refused;
    std::string file;   // the path looked at
    std::string reason; // unless ok: which check failed, and the owner (uid, name) and mode
};

/** Copies the table file into `copy` after the checks a mapping makes, creating and changing
    nothing; `copy` is valid only when the result is ok. */
VoiceTableCheck readVoiceTableFile(ChannelTable& copy);

// Another process writes the table without a lock, so every field is read with one relaxed load
// and written with one relaxed store; names move as six 8-byte words.
inline std::uint32_t loadWord(const std::uint32_t& field)
{
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
inline std::int32_t loadWord(const std::int32_t& field)
{
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
inline void storeWord(std::uint32_t& field, std::uint32_t value)
{
    __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}
inline void storeWord(std::int32_t& field, std::int32_t value)
{
    __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}

/** Copies a 48-byte name field out of the table, word by word, and forces the last byte to NUL. */
inline void loadName(const char (&field)[ChannelTable::kNameBytes], char (&out)[ChannelTable::kNameBytes])
{
    static_assert(ChannelTable::kNameBytes % 8 == 0);
    const auto* words = reinterpret_cast<const std::uint64_t*>(field);
    for (int w = 0; w < ChannelTable::kNameBytes / 8; ++w)
    {
        const std::uint64_t word = __atomic_load_n(words + w, __ATOMIC_RELAXED);
        std::memcpy(out + 8 * w, &word, 8);
    }
    out[ChannelTable::kNameBytes - 1] = 0;
}

/** Writes up to 48 raw bytes into a name field, zero-padded. */
inline void storeNameBytes(char (&field)[ChannelTable::kNameBytes], const void* bytes, std::size_t count)
{
    char padded[ChannelTable::kNameBytes] = {};
    std::memcpy(padded, bytes, count < sizeof(padded) ? count : sizeof(padded));
    auto* words = reinterpret_cast<std::uint64_t*>(field);
    for (int w = 0; w < ChannelTable::kNameBytes / 8; ++w)
    {
        std::uint64_t word;
        std::memcpy(&word, padded + 8 * w, 8);
        __atomic_store_n(words + w, word, __ATOMIC_RELAXED);
    }
}

/** Writes a name into the table: at most 47 bytes, so it always ends in NUL. */
inline void storeName(char (&field)[ChannelTable::kNameBytes], const char* text)
{
    storeNameBytes(field, text, text == nullptr ? 0 : strnlen(text, ChannelTable::kNameBytes - 1));
}
} // namespace qm
