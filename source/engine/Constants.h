// The engine's fixed sizes: slots, bands, sections and their frequencies, and the chunk the
// gains glide by.
#pragma once

#include "engine/AtomicName.h"
#include "qm/ChannelTable.h"

#include <array>
#include <cmath>

namespace velmar
{
constexpr int kNumChannels = 64;             // channels of the automixer's channel table
constexpr int kNumSlots = kNumChannels + 1;  // plus the whole bus
constexpr int kWholeBusSlot = kNumChannels;
constexpr int kNumBands = 25;                // third-octave analysis bands, 62.5 Hz .. 16 kHz
constexpr int kNumFilters = 11;              // EQ sections
constexpr int kChunkSize = 32;               // samples per glide step
constexpr int kNameBytes = AtomicName::kBytes;
constexpr float kInitialLogPitch = 7.13f;    // about 140 Hz, the middle of the speech range

// The engine reads the channel table directly into its slots.
static_assert(kNumChannels == qm::ChannelTable::kChannels, "a slot per channel of the table");
static_assert(kNameBytes == qm::ChannelTable::kNameBytes, "names move whole between the table and the slots");

/** The shapes an EQ section can take. */
enum class SectionKind
{
    lowShelf,
    peak, // Q 1.5
    highShelf,
};

/** The EQ sections, low to high: a low shelf, nine peaks and a high shelf... */
constexpr std::array<SectionKind, kNumFilters> kSectionKinds{
    SectionKind::lowShelf, SectionKind::peak, SectionKind::peak, SectionKind::peak,
    SectionKind::peak,     SectionKind::peak, SectionKind::peak, SectionKind::peak,
    SectionKind::peak,     SectionKind::peak, SectionKind::highShelf};

/** ...and their centre frequencies. */
constexpr std::array<double, kNumFilters> kFiltHz{90, 150, 250, 400, 650, 1000, 1600, 2500, 4000, 6300, 10000};

/** Nominal centre of analysis band b: 1000 * 2^((b - 12) / 3) Hz. */
inline double bandCentreHz(int band)
{
    return 1000.0 * std::pow(2.0, (band - 12) / 3.0);
}
} // namespace velmar
