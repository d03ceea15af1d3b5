// The automixer's shared channel table: the contract between the automixer that writes it and
// every equaliser that reads it (layout, units, liveness, where the file lives), the helpers that
// read and write its fields, and the process-wide mapping.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "qm/NameBytes.h"
#include "qm/SharedFile.h"

// Table words may be read with SSE2 vector loads. Not under ThreadSanitizer, which cannot tell a
// vector load from a racing plain read and is given the relaxed loads one by one.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QM_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QM_THREAD_SANITIZER 1
#endif
#if defined(__SSE2__) && !defined(QM_THREAD_SANITIZER)
#define QM_VECTOR_TABLE_READS 1
#include <emmintrin.h>
#else
#define QM_VECTOR_TABLE_READS 0
#endif

namespace qm
{
/** The 3840-byte file an automixer publishes: four parallel arrays indexed by channel, little-endian. */
struct ChannelTable
{
    static constexpr int kChannels = 64;
    static constexpr int kNameBytes = 48;
    static constexpr int kNameLength = kNameBytes - 1; // bytes of text: a name always ends in NUL
    static constexpr std::uint32_t kGainMask = 0xffffu;
    static constexpr std::uint32_t kFullScaleGain = 65535; // a gain field of this is a gain of 1
    static constexpr std::uint32_t kEqOffBit = 0x80000000u;
    static constexpr std::uint32_t kAliveMs = 400; // a heartbeat older than this is a dead channel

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
static_assert(ChannelTable::kFullScaleGain == ChannelTable::kGainMask, "full scale fills the gain bits");

/** Where the table file lives: the shared folder kSharedFolder of temporaryFolder(), file kTableFile. */
constexpr const char* kTableFile = "voices_v1.bin";
constexpr SharedFileSpec kTableSpec{kTableFile, sizeof(ChannelTable)};

/** The shared table of this process, mapped read-only on the first call (the equaliser never
    writes it); null when it could not be mapped safely. Lock-free: the audio thread may ask. */
const ChannelTable* channelTable();

/** Maps the table again when its file was deleted or replaced since it was mapped (or retries a
    failed mapping, at most once a second), and returns channelTable(). A mapping that was once
    returned stays mapped until the process unloads the code. Never on the audio thread. */
const ChannelTable* followChannelTable();

/** The checks of the read-only mapping's latest attempt: why channelTable() is null, if it is. */
SharedFileCheck channelTableCheck();

/** The same file mapped for writing, under the same checks, for the automixer side: QM Automix,
    the tools and the tests. A second mapping of the one file, so its stores show in
    channelTable() at once. */
ChannelTable* writableChannelTable();

/** followChannelTable() for the writable mapping. */
ChannelTable* followWritableChannelTable();

/** Why writableChannelTable() is null, when it is: the checks its mapping made. */
SharedFileCheck writableChannelTableCheck();

/** The table file this process maps (or would map): $TMPDIR/Quillmoor/voices_v1.bin. */
std::string channelTableFileName();

/** What a look at the table file found. */
using ChannelTableCheck = SharedFileCheck;

/** Copies the table file into `copy` after the checks a mapping makes, creating and changing
    nothing; `copy` is valid only when the result is ok. */
ChannelTableCheck readChannelTableFile(ChannelTable& copy);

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

/** The gain bits of a level word: 0..kFullScaleGain. */
constexpr std::uint32_t gainBits(std::uint32_t level)
{
    return level & ChannelTable::kGainMask;
}

/** True when a level word asks for the channel's EQ to start off. */
constexpr bool eqOffByDefault(std::uint32_t level)
{
    return (level & ChannelTable::kEqOffBit) != 0;
}

/** True when a channel that beat at `heartbeat` is live at `now` (the writer's millisecond counter).
    Unsigned, so the counter may wrap; a beat from the future reads as very old. */
constexpr bool heartbeatAlive(std::uint32_t heartbeat, std::uint32_t now)
{
    return now - heartbeat < ChannelTable::kAliveMs;
}

/** The channels whose group word is `group`, bit c for channel c, so that a reader who then
    visits only these pays for a table of 64 channels little more than for its few members. */
inline std::uint64_t groupMembers(const ChannelTable& table, std::int32_t group)
{
    static_assert(ChannelTable::kChannels == 64, "one bit per channel");
    std::uint64_t members = 0;
#if QM_VECTOR_TABLE_READS
    // Four words per load: each aligned word is still read whole, as its relaxed load reads it.
    const __m128i wanted = _mm_set1_epi32(group);
    for (int c = 0; c < ChannelTable::kChannels; c += 4)
    {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.group + c));
        const int four = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(words, wanted)));
        members |= static_cast<std::uint64_t>(four) << c;
    }
#else
    for (int base = 0; base < ChannelTable::kChannels; base += 8)
    {
        std::uint64_t eight = 0; // unrolled: constant shifts, no chain through members
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
            eight |= static_cast<std::uint64_t>(loadWord(table.group[base + k]) == group) << k;
        members |= eight << base;
    }
#endif
    return members;
}

/** The channels whose heartbeat is alive at `now` (heartbeatAlive), bit c for channel c. */
inline std::uint64_t liveChannels(const ChannelTable& table, std::uint32_t now)
{
    std::uint64_t live = 0;
#if QM_VECTOR_TABLE_READS
    // SSE2 compares only signed words: with the sign bit flipped on both sides, a signed compare
    // orders the unsigned ages.
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i nowWords = _mm_set1_epi32(static_cast<int>(now));
    const __m128i limit = _mm_set1_epi32(static_cast<int>(ChannelTable::kAliveMs ^ 0x80000000u));
    for (int c = 0; c < ChannelTable::kChannels; c += 4)
    {
        const __m128i beats = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.heartbeat + c));
        const __m128i ages = _mm_xor_si128(_mm_sub_epi32(nowWords, beats), flip);
        const int four = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(ages, limit)));
        live |= static_cast<std::uint64_t>(four) << c;
    }
#else
    for (int c = 0; c < ChannelTable::kChannels; ++c)
        live |= static_cast<std::uint64_t>(heartbeatAlive(loadWord(table.heartbeat[c]), now)) << c;
#endif
    return live;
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
    out[ChannelTable::kNameLength] = 0;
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

/** Writes a name into the table: at most kNameLength bytes, so it always ends in NUL, cleaned
    (cleanName) so that no reader meets a control character or malformed UTF-8. */
inline void storeName(char (&field)[ChannelTable::kNameBytes], const char* text)
{
    char clean[ChannelTable::kNameBytes] = {};
    if (text != nullptr)
        std::memcpy(clean, text, strnlen(text, ChannelTable::kNameLength));
    cleanName(clean, sizeof(clean));
    storeNameBytes(field, clean, sizeof(clean));
}
} // namespace qm
