// Decodes arbitrary table bytes as the audio thread does, without a processor: the slot selection
// over a table made of the input, and the name cleaning every reader of a name relies on. With no
// audio around each table it runs ten to forty times as many inputs a second as the
// processor-level target.
#include "engine/SlotMixer.h"
#include "qm/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr std::uint32_t kNow = 300; // near the counter's start, so some heartbeats wrap around
constexpr std::uint32_t kBeatSpan = 800; // heartbeats fall within twice the 400 ms liveness window
constexpr float kShareSumTolerance = 1e-3f;

/** What the processor keeps per slot, kept across inputs as the engine keeps it across blocks. */
struct Slots
{
    std::array<velmar::SlotStatus, velmar::kNumSlots> status{};
    std::array<velmar::VoiceProfile, velmar::kNumSlots> profiles{};
    std::array<velmar::Relaxed<std::uint8_t>, velmar::kNumChannels> eqOffDefault{};
    velmar::Relaxed<std::uint8_t> automixerPresent;
    velmar::Relaxed<std::int32_t> dominantSlot{-1};
    velmar::SlotMixer mixer;
};

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

/** True when the text up to its end holds a control character, in one byte (C0, DEL) or as the
    two-byte form of a C1 control. */
bool holdsControl(const char* text, std::size_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < length; ++i)
        if (bytes[i] < 0x20 || bytes[i] == 0x7f || (bytes[i] == 0xc2 && i + 1 < length && bytes[i + 1] < 0xa0))
            return true;
    return false;
}

/** The cleaning gives well-formed text without control characters that a reader converts
    without loss, and leaves a clean name as it was. */
void checkRepair(const char* field, std::size_t capacity)
{
    char repaired[qm::ChannelTable::kNameBytes] = {};
    std::memcpy(repaired, field, capacity);
    const std::size_t before = strnlen(repaired, capacity);
    const bool wasClean = qm::isWellFormedUtf8(repaired, capacity) && !holdsControl(repaired, before);
    const std::size_t length = qm::cleanName(repaired, capacity);
    require(length == strnlen(repaired, capacity));
    require(qm::isWellFormedUtf8(repaired, capacity));
    require(!holdsControl(repaired, length));
    require(!wasClean || std::memcmp(repaired, field, capacity) == 0);
    const auto text = qm::nameText(field, capacity);
    require(std::strncmp(text.toRawUTF8(), repaired, capacity) == 0);
    require(text.getNumBytesAsUTF8() == length);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Slots& slots = *new Slots; // never destroyed: libFuzzer leaves through exit()
    qm::ChannelTable table{};
    std::memcpy(&table, data, std::min(size, sizeof(table)));
    for (auto& beat : table.heartbeat)
        beat = kNow - beat % kBeatSpan; // the bytes decide which channels are alive
    // A byte past the table picks the group; without one the instance follows group A.
    const int group = size > sizeof(table) ? 1 + data[sizeof(table)] % 4 : 1;

    slots.mixer.select(&table, kNow, group,
                       {slots.status, slots.profiles, slots.eqOffDefault, slots.automixerPresent, slots.dominantSlot});

    float sum = 0.0f;
    for (int i = 0; i < velmar::kNumSlots; ++i)
    {
        const float share = slots.mixer.shares[i];
        require(std::isfinite(share) && share >= 0.0f && share <= 1.0f);
        sum += share;
        char name[velmar::kNameBytes];
        slots.profiles[static_cast<size_t>(i)].name.read(name);
        require(qm::isWellFormedUtf8(name, sizeof(name)));
        const bool liveChannel = i < velmar::kNumChannels && slots.status[static_cast<size_t>(i)].active == 1;
        require(!liveChannel || name[0] != 0); // an unnamed live channel is called "#n"
    }
    require(sum == 0.0f || std::fabs(sum - 1.0f) < kShareSumTolerance);
    const int dominant = slots.dominantSlot;
    require(dominant >= -1 && dominant < velmar::kNumSlots);

    for (const auto& field : table.name)
    {
        checkRepair(field, sizeof(field));
        checkRepair(field, sizeof(field) - 1); // as the engine reads a table name
    }
    return 0;
}
