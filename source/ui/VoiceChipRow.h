// VoiceChipRow: the row of chips under the EQ graph, one per live voice: its name, its learning
// state, its share of the mix as a bar; a click switches the voice's EQ off or on.
#pragma once

#include "ui/GraphSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace velmar
{

class VoiceChipRow : public juce::Component
{
public:
    explicit VoiceChipRow(GraphSource& source);

    /** Reads the live voices and lays their chips out; called on every refresh tick. */
    void refresh();

    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;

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
    };

    void layOut();
    float chipHeight() const;
    int chipAt(juce::Point<int> position) const;

    GraphSource& source;
    std::vector<Chip> chips;
    float chipWidth = 0.0f;
};
} // namespace velmar
