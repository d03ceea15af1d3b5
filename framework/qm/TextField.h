// qm::TextField: a one-line text field in the panel's look. It shows a placeholder while empty,
// keeps its text within a byte budget (for fixed-size destinations such as a name slot) and
// reports an edit once, when the user presses return or leaves the field.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qm
{
class TextField : public juce::TextEditor
{
public:
    TextField();
    ~TextField() override;

    /** The dimmed text shown while the field is empty; cheap to call on every refresh. */
    void setPlaceholder(const juce::String& text);
    juce::String placeholder() const { return shownPlaceholder; }

    /** The longest text the field holds, in bytes of UTF-8 (0: no limit). Typed or pasted text
        is cut at a character boundary; text already in the field is left alone. */
    void setMaxBytes(int bytes);

    /** Shows text without reporting it, unless the user is editing (the owner's refresh must
        not overwrite typing). */
    void showText(const juce::String& text);

    /** Called with the text when the user presses return or the field loses the keyboard focus
        with text different from what was last shown or reported. Escape restores that text. The
        callback may replace the text (setText) with its own form of it, which then counts as
        reported. */
    std::function<void(const juce::String&)> onCommit;

    void focusLost(FocusChangeType cause) override;

protected:
    void returnPressed() override;
    void escapePressed() override;

private:
    void commit();

    juce::String shownPlaceholder;
    juce::String committed;
    int maxBytes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TextField)
};
} // namespace qm
