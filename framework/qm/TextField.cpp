// qm::TextField: the byte budget, the placeholder and the single commit per edit.
#include "TextField.h"

#include "Palette.h"
#include "Utf8.h"

#include <algorithm>

namespace qm
{
namespace
{
constexpr float kFieldFontHeight = 14.0f;
const juce::Colour kPlaceholderColour = kCream.withAlpha(alphaByte(0x66));

/** Cuts new input so that the field's text stays within a UTF-8 byte budget; the selection the
    input replaces gives its bytes back. */
class ByteBudget final : public juce::TextEditor::InputFilter
{
public:
    explicit ByteBudget(int bytes) : budget(bytes) {}

    juce::String filterNewText(juce::TextEditor& editor, const juce::String& input) override
    {
        const auto selected = editor.getHighlightedText();
        const auto used = static_cast<int>(editor.getText().getNumBytesAsUTF8() - selected.getNumBytesAsUTF8());
        return fitUtf8Bytes(input, static_cast<std::size_t>(std::max(0, budget - used)));
    }

private:
    int budget;
};
} // namespace

TextField::TextField()
{
    setMultiLine(false);
    setReturnKeyStartsNewLine(false);
    setScrollbarsShown(false);
    setFont(font(kFieldFontHeight));
    setIndents(8, 5);
    setSelectAllWhenFocused(true);
}

TextField::~TextField() = default;

void TextField::setPlaceholder(const juce::String& text)
{
    if (text == shownPlaceholder)
        return;
    shownPlaceholder = text;
    setTextToShowWhenEmpty(text, kPlaceholderColour);
    repaint();
}

void TextField::setMaxBytes(int bytes)
{
    maxBytes = juce::jmax(0, bytes);
    setInputFilter(maxBytes > 0 ? new ByteBudget(maxBytes) : nullptr, true);
}

void TextField::showText(const juce::String& text)
{
    if (hasKeyboardFocus(true) || text == getText())
        return;
    committed = text;
    setText(text, false);
}

void TextField::commit()
{
    const auto text = getText();
    if (text == committed)
        return;
    committed = text;
    if (onCommit)
        onCommit(text);
    committed = getText(); // the owner may have shown its own form of the text (trimmed, say)
}

void TextField::returnPressed()
{
    commit();
    juce::TextEditor::returnPressed();
}

void TextField::escapePressed()
{
    setText(committed, false);
    juce::TextEditor::escapePressed();
}

void TextField::focusLost(FocusChangeType cause)
{
    commit();
    juce::TextEditor::focusLost(cause);
}
} // namespace qm
