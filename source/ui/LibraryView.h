// LibraryView: the voice library shown over the EQ graph: one row per kept voice (its name, pitch,
// frames learned and when it was last updated) with a button that forgets it, then what was skipped.
#pragma once

#include "ui/GraphSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace velmar
{

class LibraryView : public juce::Component
{
public:
    explicit LibraryView(GraphSource& source);
    ~LibraryView() override;

    /** Rebuilds the rows from what the library held when it was last read. */
    void refresh();

    void resized() override;
    void paint(juce::Graphics& g) override;

    /** A kept voice's pitch: "142 Hz" from its mean log2 pitch; a dash for no sound pitch. */
    static juce::String pitchText(float logPitch);
    /** A kept time, "2026-12-17T04:05:06Z", as "2026-12-17 04:05 UTC"; "unknown" when empty. */
    static juce::String timeText(const std::string& stamp);

    /** The line the window shows for what the library skipped; empty when nothing was. */
    static juce::String problemSummary(const LibraryContents& contents);

    /** Called when the user closes the view. */
    std::function<void()> onClose;
    /** Receives the text of a forget that failed. */
    std::function<void(const juce::String&)> onProblem;

    /** One kept voice's row. */
    class Row : public juce::Component
    {
    public:
        Row(juce::String name, juce::StringArray cells);
        void resized() override;
        void paint(juce::Graphics& g) override;

        const juce::String name;
        const juce::StringArray cells; // name, pitch, frames, last updated
        juce::TextButton forget{"Forget"};
    };

    int rowCount() const { return rows.size(); }
    Row& row(int index) { return *rows[index]; }
    /** The problem lines listed under the rows. */
    const juce::StringArray& problemLines() const { return problems; }

    juce::TextButton closeButton{"Close"};

private:
    void forgetVoice(const juce::String& name);
    int rowsHeight() const;
    int contentHeight() const;

    GraphSource& source;
    juce::Viewport viewport;
    juce::Component content;
    juce::OwnedArray<Row> rows;
    juce::StringArray problems;
    juce::Label problemText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LibraryView)
};
} // namespace velmar
