// The read-only side of velmar-table: the text shown for a table.
#include "table/TableView.h"

#include "qm/Utf8.h"

namespace velmartools
{
namespace
{
// Group numbers run from 1 to 4; 0 means no group, so arrays indexed by group need kGroups + 1
// entries.
constexpr int kGroups = 4;
// Held as a double so that dividing the gain bits by it keeps the fraction.
constexpr double kFullGain = qm::ChannelTable::kFullScaleGain;
constexpr int kGainDecimals = 3; // 1/65535 steps are finer than anyone needs to read
// Column widths of the channel lines, matching the header.
constexpr int kChannelWidth = 2, kGroupWidth = 5, kGainWidth = 6, kAgeWidth = 7;

// Turns 1 to 4 into A to D, for example 3 into 'A' + 2 = C. Any other nonzero number, negative
// ones included, is printed after a question mark, so an odd table value stays visible.
juce::String groupName(std::int32_t group)
{
    if (group >= 1 && group <= kGroups)
        return juce::String::charToString(static_cast<juce::juce_wchar>('A' + group - 1));
    return group == 0 ? "-" : "?" + juce::String(group);
}
} // namespace

juce::String describeTable(const qm::ChannelTable& table, std::uint32_t now)
{
    juce::String text;
    int liveInGroup[kGroups + 1] = {};
    int shown = 0;
    for (int c = 0; c < qm::ChannelTable::kChannels; ++c)
    {
        const std::int32_t group = table.group[c];
        const std::uint32_t age = now - table.heartbeat[c]; // unsigned: a future beat reads as very old
        // A heartbeat of 0 counts as no beat at all. Without that test, unused channels would look
        // recent while the millisecond counter is still below kRecentMs.
        const bool recent = table.heartbeat[c] != 0 && age < kRecentMs;
        // A channel in a group is listed however old its beat is; one outside every group only
        // while recent.
        if (group == 0 && !recent)
            continue;
        if (shown++ == 0)
            text << "ch  group   gain   age ms  state  EQ   name\n";
        const bool alive = qm::heartbeatAlive(table.heartbeat[c], now);
        // The range test also keeps an unexpected group number from indexing outside liveInGroup.
        if (alive && group >= 1 && group <= kGroups)
            ++liveInGroup[group];
        const std::uint32_t level = table.level[c];
        // As Velmar reads a name: the 48th byte always ends it.
        const juce::String name = qm::nameText(table.name[c], qm::ChannelTable::kNameLength);
        const juce::String ageText = age < kRecentMs ? juce::String(age) : juce::String("old");
        text << juce::String(c).paddedLeft(' ', kChannelWidth) << "  " << groupName(group).paddedRight(' ', kGroupWidth)
             << juce::String(qm::gainBits(level) / kFullGain, kGainDecimals).paddedLeft(' ', kGainWidth)
             << "  " << ageText.paddedLeft(' ', kAgeWidth) << "  " << juce::String(alive ? "live " : "stale") << "  "
             << juce::String(qm::eqOffByDefault(level) ? "off" : "on ") << "  "
             << (name.isNotEmpty() ? name : "(unnamed: #" + juce::String(c) + ")") << "\n";
    }
    if (shown == 0)
        text << "no channel in any group: the table is empty\n";
    text << "\n";
    // Only live channels were counted, so a group can have stale rows above and still be reported
    // here as having no live channel.
    for (int g = 1; g <= kGroups; ++g)
    {
        text << "group " << groupName(g) << ": ";
        if (liveInGroup[g] > 0)
            text << liveInGroup[g] << " live channel" << (liveInGroup[g] == 1 ? "" : "s")
                 << ": a Velmar set to " << groupName(g) << " follows this automixer\n";
        else
            text << "no live channel: a Velmar set to " << groupName(g) << " treats its bus as one voice\n";
    }
    return text;
}
} // namespace velmartools
