// VoiceChipRow: the row of chips under the EQ graph, one per live voice: its name, its learning
// state, its share of the mix as a bar, a mark when it came from the voice library; a click
// switches the voice's EQ off or on, a right-click opens its voice library menu.
#pragma once

#include "ui/GraphSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace velmar
{

class VoiceChipRow : public juce::Component, public juce::TooltipClient
{
public:
    explicit VoiceChipRow(GraphSource& source);

    /** Reads the live voices and lays their chips out; called on every refresh tick. */
    void refresh();

    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    juce::String getTooltip() override;

    /** The tooltip over a position in the row: where the chip's voice came from. */
    juce::String tooltipAt(juce::Point<int> position) const;

    /** The ids of a chip's voice library menu. */
    enum MenuId
    {
        note = -1, // a line that explains, never enabled
        keepInLibrary = 1,
        updateLibrary,
        forgetFromLibrary,
    };
    /** One item of a chip's menu. */
    struct MenuItem
    {
        int id;
        juce::String text;
        bool enabled;
    };
    /** The menu for a voice of that name: keep it while the library lacks the name, else update or
        forget it; a name that names no person gets the items disabled and a note why. */
    static std::vector<MenuItem> libraryMenuItems(const juce::String& voiceName, bool kept);
    /** The menu of the slot's chip, as it is now. */
    std::vector<MenuItem> libraryMenuItems(int slot) const;
    /** Performs a menu item chosen on the chip of the voice named voiceName; a failure, or a slot
        that carries another voice by now, goes to onLibraryProblem. */
    void performMenuItem(int slot, const juce::String& voiceName, int id);
    /** Opens the slot's menu under the mouse; the choice is performed when the user makes it. */
    void showLibraryMenu(int slot);

    /** Receives the text of a library action that failed. */
    std::function<void(const juce::String&)> onLibraryProblem;
    /** The look the menu is drawn in (the graph's); the default look without it. */
    juce::LookAndFeel* menuLook = nullptr;

    /** The text a chip shows as the voice's name: "Mic n" for an automixer channel "#n-1", a fixed
        text for the whole-bus slot, any other name unchanged. */
    static juce::String chipName(int slot, const juce::String& voiceName);

    /** The second line of a chip: the learning state, or the bypass or trigger note. */
    static juce::String chipStatus(float progress, float pitchHz, bool off, bool showTrigger);

    /** Room above and below the chips for the dominant chip's outline. */
    static constexpr int kOutlineRoom = 2;

    /** Slot and rectangle of each chip, in drawing order. */
    std::vector<std::pair<int, juce::Rectangle<int>>> chipAreas;

private:
    /** What one chip shows, read on refresh. */
    struct Chip
    {
        int slot;
        float share;
        juce::String name;
        juce::String status;
        bool off;
        bool dominant;
        bool activeNow; ///< the voice the EQ follows right now
        bool fromLibrary;
    };

    void layOut();
    float chipHeight() const;
    int chipAt(juce::Point<int> position) const;
    void reportProblem(const juce::String& text) const;

    GraphSource& source;
    std::vector<Chip> chips;
    float chipWidth = 0.0f;
};
} // namespace velmar
