// VoiceChipRow: reading the live voices, naming them, laying out, drawing and clicking the chips,
// and the chips' voice library menu.
#include "ui/VoiceChipRow.h"

#include "library/VoiceLibrary.h"

#include "qm/Palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmar
{
namespace
{
// The row.
constexpr float kChipSpacing = 6.0f;
constexpr float kMaxChipWidth = 190.0f;
constexpr float kContentLeft = 22.0f; // the row starts under the plot's dB labels

// A chip.
constexpr float kChipCorner = 5.0f;
constexpr float kMinShareBar = 5.0f; // an empty share still shows a sliver
constexpr float kOutlineThickness = 1.2f;
constexpr float kSharesMost = 0.5f; // a share above this dominates the mix

// Its name above its status line.
constexpr float kChipTextInset = 9.0f;
constexpr float kChipTextTop = 4.0f;
constexpr float kChipTextSpaceLoss = 8.0f; // the chip height less the room for text
constexpr float kNameHeight = 20.0f;
constexpr float kStatusHeight = 18.0f;

constexpr float kNameFontHeight = 14.0f;
constexpr float kStatusFontHeight = 11.5f;

// The library mark: a bookmark ribbon hanging from the chip's top edge, right of the name.
constexpr float kMarkWidth = 7.0f;
constexpr float kMarkHeight = 11.0f;
constexpr float kMarkNotch = 3.0f;
constexpr float kMarkInset = 8.0f; // from the chip's right edge
constexpr float kMarkRoom = kMarkWidth + kMarkInset; // the name keeps clear of it

constexpr int kPercentScale = 100;
constexpr std::int64_t kMaxChannelNumber = 999999999; // saturates absurd "#..." names

/** A chip's colours: the share bar, the name and the status line. */
struct ChipColours
{
    juce::Colour bar, name, status;
};

/** The voice the EQ follows right now is a bright bar with dark text; a voice with its EQ off is
    blue and dimmed; any other is a faint cyan bar with cream text. */
ChipColours chipColours(bool activeNow, bool off)
{
    auto alpha = [](int value) { return static_cast<juce::uint8>(value); };
    if (activeNow)
        return {qm::kCyan.withAlpha(alpha(0xD9)), qm::kBg, qm::kBg.withAlpha(alpha(0xCC))};
    if (off)
        return {qm::kBlue.withAlpha(alpha(0x59)), qm::kCream.withAlpha(alpha(0x8C)), qm::kCream.withAlpha(alpha(0x8C))};
    return {qm::kCyan.withAlpha(alpha(0x33)), qm::kCream.withAlpha(alpha(0xE6)), qm::kCream.withAlpha(alpha(0x8C))};
}

/** The bookmark ribbon of a chip whose voice came from the library. */
juce::Path libraryMark(const juce::Rectangle<float>& chip)
{
    const float right = chip.getRight() - kMarkInset;
    const float left = right - kMarkWidth;
    const float top = chip.getY();
    const float bottom = top + kMarkHeight;
    juce::Path mark;
    mark.startNewSubPath(left, top);
    mark.lineTo(right, top);
    mark.lineTo(right, bottom);
    mark.lineTo(left + kMarkWidth / 2.0f, bottom - kMarkNotch);
    mark.lineTo(left, bottom);
    mark.closeSubPath();
    return mark;
}

/** Truncates towards zero into the int range; NaN reads as 0. */
int truncated(double value)
{
    if (std::isnan(value))
        return 0;
    const double limit = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(std::trunc(value), -limit, limit));
}

/** Clamps to 0..1; NaN reads as 0. */
float unitClamped(float value)
{
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

/** The decimal number at the start of text (an optional minus sign, then digits), saturating so
    that a name of many digits cannot overflow; no digits read as 0. */
int leadingNumber(const juce::String& text)
{
    auto p = text.getCharPointer();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    std::int64_t value = 0;
    for (; juce::CharacterFunctions::isDigit(*p); ++p)
        value = std::min(kMaxChannelNumber, value * 10 + juce::CharacterFunctions::getHexDigitValue(*p));
    return static_cast<int>(negative ? -value : value);
}
} // namespace

VoiceChipRow::VoiceChipRow(GraphSource& graphSource) : source(graphSource) {}

juce::String VoiceChipRow::chipName(int slot, const juce::String& voiceName)
{
    if (slot == kWholeBusSlot)
        return "Whole bus (no Automixer)";
    // The automixer names its channels "#0".."#63"; people count microphones from 1.
    if (voiceName.startsWithChar('#'))
        return "Mic " + juce::String(leadingNumber(voiceName.substring(1)) + 1);
    return voiceName;
}

juce::String VoiceChipRow::chipStatus(float progress, float pitchHz, bool off, bool showTrigger)
{
    if (off)
        return "EQ BYPASS  -  click to enable";
    juce::String base;
    if (!(progress > 0.0f))
        base = "waiting for voice";
    else if (progress < 1.0f)
        base << "learning " << truncated(progress * kPercentScale) << " %";
    else
    {
        base = "matched";
        if (pitchHz > 0.0f)
            base << "  -  voice " << truncated(pitchHz) << " Hz";
    }
    return showTrigger ? "trigger  -  " + base : base;
}

void VoiceChipRow::refresh()
{
    const int dominant = source.dominantSlot();
    chips.clear();
    for (const auto& voice : source.liveVoices())
    {
        const bool isTrigger = source.isTrigger(voice.slot);
        const bool off = source.eqOff(voice.slot);
        const bool dominates = voice.slot == dominant;
        const bool activeNow =
            dominates && !off && (isTrigger ? voice.share > kSharesMost : source.triggered());
        chips.push_back({voice.slot, voice.share, chipName(voice.slot, source.voiceName(voice.slot)),
                         chipStatus(voice.progress, source.pitchHz(voice.slot), off, isTrigger), off, dominates,
                         activeNow, source.fromLibrary(voice.slot)});
    }
    layOut();
    repaint();
}

void VoiceChipRow::resized()
{
    layOut();
}

void VoiceChipRow::layOut()
{
    chipAreas.clear();
    if (chips.empty())
        return;
    const auto count = static_cast<float>(chips.size());
    // Too narrow a graph for its chips gives them no width rather than a negative one.
    const float widthSpace = std::max(0.0f, static_cast<float>(getWidth()) - 2.0f * kContentLeft);
    chipWidth = std::max(0.0f, std::min((widthSpace - kChipSpacing * (count - 1.0f)) / count, kMaxChipWidth));
    for (size_t i = 0; i < chips.size(); ++i)
    {
        const float x = kContentLeft + static_cast<float>(i) * (chipWidth + kChipSpacing);
        chipAreas.emplace_back(chips[i].slot,
                               juce::Rectangle<float>(x, static_cast<float>(kOutlineRoom), chipWidth, chipHeight())
                                   .toNearestInt());
    }
}

void VoiceChipRow::paint(juce::Graphics& g)
{
    const float chipHeight = this->chipHeight();
    const auto chipTop = static_cast<float>(kOutlineRoom);
    const float textSpace = std::max(0.0f, chipHeight - kChipTextSpaceLoss);
    const float textWidth = std::max(0.0f, chipWidth - 2.0f * kChipTextInset);
    const float nameHeight = std::min(textSpace, kNameHeight);
    const float statusHeight = std::min(textSpace, kStatusHeight);

    for (size_t i = 0; i < chips.size(); ++i)
    {
        const auto& chip = chips[i];
        const float x = kContentLeft + static_cast<float>(i) * (chipWidth + kChipSpacing);
        const juce::Rectangle<float> area(x, chipTop, chipWidth, chipHeight);

        g.setColour(qm::kBg);
        g.fillRoundedRectangle(area, kChipCorner);

        const auto colours = chipColours(chip.activeNow, chip.off);
        g.setColour(colours.bar);
        g.fillRoundedRectangle(area.withWidth(std::max(kMinShareBar, unitClamped(chip.share) * chipWidth)),
                               kChipCorner);

        if (chip.dominant)
        {
            g.setColour(qm::kCream);
            g.drawRoundedRectangle(area, kChipCorner, kOutlineThickness);
        }

        g.setColour(colours.name);
        float nameWidth = textWidth;
        if (chip.fromLibrary && chipWidth > kMarkRoom + kChipTextInset)
        {
            g.fillPath(libraryMark(area));
            nameWidth = std::max(0.0f, chipWidth - kChipTextInset - kMarkRoom);
        }
        g.setFont(qm::font(kNameFontHeight, true));
        g.drawText(chip.name,
                   juce::Rectangle<float>(x + kChipTextInset, chipTop + kChipTextTop, nameWidth, nameHeight),
                   juce::Justification::centredLeft, true);

        g.setColour(colours.status);
        g.setFont(qm::font(kStatusFontHeight));
        g.drawText(chip.status,
                   juce::Rectangle<float>(x + kChipTextInset, chipTop + kChipTextTop + textSpace - statusHeight,
                                          textWidth, statusHeight),
                   juce::Justification::centredLeft, true);
    }
}

float VoiceChipRow::chipHeight() const
{
    return static_cast<float>(std::max(0, getHeight() - 2 * kOutlineRoom));
}

int VoiceChipRow::chipAt(juce::Point<int> position) const
{
    for (const auto& [slot, area] : chipAreas)
        if (area.contains(position))
            return slot;
    return -1;
}

void VoiceChipRow::mouseMove(const juce::MouseEvent& event)
{
    setMouseCursor(chipAt(event.getPosition()) >= 0 ? juce::MouseCursor::PointingHandCursor
                                                    : juce::MouseCursor::NormalCursor);
}

void VoiceChipRow::mouseDown(const juce::MouseEvent& event)
{
    const int slot = chipAt(event.getPosition());
    if (slot < 0)
        return;
    if (event.mods.isPopupMenu())
        return showLibraryMenu(slot);
    source.toggleVoiceEq(slot);
    refresh();
}

juce::String VoiceChipRow::getTooltip()
{
    return tooltipAt(getMouseXYRelative());
}

juce::String VoiceChipRow::tooltipAt(juce::Point<int> position) const
{
    const int slot = chipAt(position);
    if (slot < 0)
        return {};
    return source.fromLibrary(slot) ? "From the voice library" : "";
}

std::vector<VoiceChipRow::MenuItem> VoiceChipRow::libraryMenuItems(const juce::String& voiceName, bool kept)
{
    const bool personal = VoiceLibrary::isPersonalName(voiceName);
    std::vector<MenuItem> items;
    if (kept)
    {
        items.push_back({updateLibrary, "Update library from this voice", personal});
        items.push_back({forgetFromLibrary, "Forget from library", personal});
    }
    else
        items.push_back({keepInLibrary, "Keep in library", personal});
    if (!personal)
        items.push_back({note, "A default name names no person: name the channel to keep its voice", false});
    return items;
}

std::vector<VoiceChipRow::MenuItem> VoiceChipRow::libraryMenuItems(int slot) const
{
    const auto name = source.voiceName(slot);
    return libraryMenuItems(name, source.isKept(name));
}

void VoiceChipRow::performMenuItem(int slot, const juce::String& voiceName, int id)
{
    juce::String problem;
    if (id == forgetFromLibrary)
    {
        if (!source.forgetVoice(voiceName, problem))
            reportProblem("Could not forget " + voiceName + ": " + problem);
    }
    else if (id == keepInLibrary || id == updateLibrary)
    {
        // The menu stays open while the talkers change; keep only the voice it was opened for.
        if (source.voiceName(slot) != voiceName)
            reportProblem("Not kept: the chip of " + voiceName + " shows another voice now");
        else if (!source.keepVoice(slot, problem))
            reportProblem("Could not keep " + voiceName + ": " + problem);
    }
    refresh();
}

void VoiceChipRow::showLibraryMenu(int slot)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(menuLook);
    menu.addSectionHeader(chipName(slot, source.voiceName(slot)));
    for (const auto& item : libraryMenuItems(slot))
        menu.addItem(item.id, item.text, item.enabled);
    const auto name = source.voiceName(slot);
    menu.showMenuAsync(juce::PopupMenu::Options().withMousePosition(),
                       [row = juce::Component::SafePointer<VoiceChipRow>(this), slot, name](int chosen) {
                           if (row != nullptr && chosen > 0)
                               row->performMenuItem(slot, name, chosen);
                       });
}

void VoiceChipRow::reportProblem(const juce::String& text) const
{
    if (onLibraryProblem)
        onLibraryProblem(text);
}
} // namespace velmar
