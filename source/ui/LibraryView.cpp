// LibraryView: the rows of kept voices, their columns, forgetting one, the skipped files' lines and
// the one-line summary of them for the graph's status.
#include "ui/LibraryView.h"

#include "qm/Look.h"
#include "qm/Palette.h"
#include "qm/Utf8.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmar
{
namespace
{
// The view's head: title, the hint, the close button, then the column titles.
constexpr int kInset = 16;
constexpr int kTitleTop = 8;
constexpr int kTitleHeight = 24;
constexpr float kTitleFontHeight = 16.0f;
constexpr int kTitleWidth = 130;
constexpr int kCloseWidth = 72;
constexpr int kColumnTitleTop = 38;
constexpr int kColumnTitleHeight = 16;
// Works out at 38 + 16 + 2 = 56. Both the viewport's top and the note for an empty library use it,
// so the note sits where the first row would.
constexpr int kListTop = kColumnTitleTop + kColumnTitleHeight + 2;
constexpr int kListBottomGap = 8;
constexpr float kViewCorner = 8.0f;

// A row and its columns: the name takes what the others leave.
constexpr int kRowHeight = 26;
constexpr int kPitchWidth = 80;
constexpr int kFramesWidth = 80;
constexpr int kUpdatedWidth = 160;
constexpr int kForgetWidth = 72;
constexpr int kForgetHeight = 20;
constexpr int kColumnGap = 8;
constexpr float kNameFontHeight = 13.0f;
constexpr float kCellFontHeight = 12.0f;
constexpr float kSmallFontHeight = 11.0f;

// The skipped files' lines under the rows.
constexpr float kProblemFontHeight = 12.0f;
// contentHeight() and resized() both multiply this by the number of problems, which gives each
// problem room for one line.
constexpr int kProblemLineHeight = 15;
constexpr int kProblemGap = 6;

constexpr int kNameColumn = 0;
// The widths in columns(), the titles in paint() and the cells built in refresh() all follow this
// count and order, so a new column has to be added to all of them.
constexpr int kColumnCount = 4; // name, pitch, frames, last updated

/** The four text columns of a row that many pixels wide, left to right; the forget button sits
    right of them. */
std::array<juce::Rectangle<int>, kColumnCount> columns(int width, int height)
{
    // The fixed part is 80 + 80 + 160 + 72 + 4 * 8 + 2 * 16 = 456 pixels, the fourth gap being the
    // one before the forget button. A width of 800 leaves 344 for the name; at 456 or less the
    // name gets nothing and the other columns keep their widths.
    const int fixed = kPitchWidth + kFramesWidth + kUpdatedWidth + kForgetWidth + 4 * kColumnGap + 2 * kInset;
    const int nameWidth = std::max(0, width - fixed);
    std::array<juce::Rectangle<int>, kColumnCount> cells;
    int x = kInset;
    const int widths[kColumnCount] = {nameWidth, kPitchWidth, kFramesWidth, kUpdatedWidth};
    for (int i = 0; i < kColumnCount; ++i)
    {
        cells[static_cast<size_t>(i)] = {x, 0, widths[i], height};
        x += widths[i] + kColumnGap;
    }
    return cells;
}

/** The numbers of entries each problem line reports skipped: one for a file's line, the count for
    the line about the entries beyond those listed, none for a line about the whole folder. */
int entriesSkipped(const juce::String& line)
{
    // The kind of problem is told from the wording alone, so these endings must stay in step with
    // the text that arrives in LibraryContents::problems.
    if (line.endsWith(", skipped"))
        return 1;
    // getIntValue() reads the number the line starts with: "12 more entries are skipped" counts as
    // 12.
    if (line.endsWith(" more entries are skipped"))
        return std::max(0, line.getIntValue());
    return 0;
}

const juce::String& emDash()
{
    // The three bytes are the dash in UTF-8. They go through fromUTF8 because a plain char literal
    // given to juce::String is expected to be ASCII.
    static const juce::String dash = juce::String::fromUTF8("\xe2\x80\x94");
    return dash;
}
} // namespace

LibraryView::Row::Row(juce::String voiceName, juce::StringArray rowCells)
    : name(std::move(voiceName)), cells(std::move(rowCells))
{
    forget.getProperties().set(qm::Look::kFlatProperty, true);
    addAndMakeVisible(forget);
}

void LibraryView::Row::resized()
{
    // Takes the space that columns() reserves at the right end, so both must use the same inset
    // and button width.
    forget.setBounds(getWidth() - kInset - kForgetWidth, (getHeight() - kForgetHeight) / 2, kForgetWidth,
                     kForgetHeight);
}

void LibraryView::Row::paint(juce::Graphics& g)
{
    g.setColour(qm::kCream.withAlpha(qm::alphaByte(0x14)));
    g.fillRect(kInset, getHeight() - 1, std::max(0, getWidth() - 2 * kInset), 1);
    const auto cellAreas = columns(getWidth(), getHeight());
    // Stops at the shorter of the two counts, so a row given fewer cells draws just those.
    for (int i = 0; i < kColumnCount && i < cells.size(); ++i)
    {
        const bool isName = i == kNameColumn;
        g.setColour(isName ? qm::kCream : qm::kCream.withAlpha(qm::alphaByte(0xB3)));
        g.setFont(qm::font(isName ? kNameFontHeight : kCellFontHeight, isName));
        g.drawText(cells[i], cellAreas[static_cast<size_t>(i)], juce::Justification::centredLeft, true);
    }
}

LibraryView::LibraryView(GraphSource& graphSource) : source(graphSource)
{
    closeButton.getProperties().set(qm::Look::kFlatProperty, true);
    // onClose is looked up at the click, so the owner can set it after construction or leave it
    // empty.
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible(closeButton);
    problemText.setFont(qm::font(kProblemFontHeight));
    problemText.setColour(juce::Label::textColourId, qm::kOrange);
    problemText.setJustificationType(juce::Justification::topLeft);
    // A scale of 1 keeps the label from squeezing long lines horizontally to fit.
    problemText.setMinimumHorizontalScale(1.0f);
    problemText.setBorderSize({});
    // Added hidden; refresh() shows it once there are problem lines.
    content.addChildComponent(problemText);
    // The false keeps ownership here: content is a member, and the viewport must not delete it.
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);
}

LibraryView::~LibraryView() = default;

juce::String LibraryView::pitchText(float logPitch)
{
    // The pitch is a base-2 logarithm: 7.15 gives about 142 Hz. Results that are not finite or lie
    // outside 1 to 100000 Hz become a dash.
    const double hz = std::exp2(static_cast<double>(logPitch));
    if (!std::isfinite(hz) || hz < 1.0 || hz > 100000.0)
        return "-";
    return juce::String(juce::roundToInt(hz)) + " Hz";
}

juce::String LibraryView::timeText(const std::string& stamp)
{
    if (stamp.empty())
        return "unknown";
    // The library writes "YYYY-MM-DDTHH:MM:SSZ"; anything else is shown as it is.
    const auto text = qm::displayText(stamp);
    // Checks only the length, the T and the final Z, not the digits. Characters 0 to 9 are then
    // the date and 11 to 15 the hours and minutes; the seconds are dropped.
    if (text.length() != 20 || text[10] != 'T' || !text.endsWithChar('Z'))
        return text;
    return text.substring(0, 10) + " " + text.substring(11, 16) + " UTC";
}

// Adds the skipped entries into one sentence and passes the other lines through ahead of it. Two
// lines ending in ", skipped" and one saying "3 more entries are skipped" are reported as 5 files.
juce::String LibraryView::problemSummary(const LibraryContents& contents)
{
    int skipped = 0;
    juce::StringArray lines;
    for (const auto& problem : contents.problems)
    {
        const auto line = qm::displayText(problem);
        const int entries = entriesSkipped(line);
        if (entries > 0)
            skipped += entries;
        else
            lines.add(line); // about the whole folder: said as it is
    }
    if (skipped > 0)
        lines.add((skipped == 1 ? juce::String("1 file in the voice library was skipped ")
                                : juce::String(skipped) + " files in the voice library were skipped ")
                  + emDash() + " see the library view");
    return lines.joinIntoString("\n");
}

void LibraryView::refresh()
{
    // The array owns the rows, so this deletes them, and each deleted component leaves content by
    // itself.
    rows.clear();
    for (const auto& kept : source.library().voices)
    {
        const auto name = qm::nameText(kept.voice.name);
        auto* row = rows.add(new Row(name, {name, pitchText(kept.voice.logPitch), juce::String(kept.voice.n),
                                            timeText(kept.updatedAt)}));
        // The name is captured by value because the button's callback outlives this loop.
        row->forget.onClick = [this, name] { forgetVoice(name); };
        content.addAndMakeVisible(row);
    }
    problems.clear();
    for (const auto& problem : source.library().problems)
        problems.add(qm::displayText(problem));
    problemText.setText(problems.joinIntoString("\n"), juce::dontSendNotification);
    problemText.setVisible(!problems.isEmpty());
    // The view's own size has not changed, so no resize would follow by itself, yet the content's
    // height depends on the new rows and problems.
    resized();
    repaint();
}

void LibraryView::forgetVoice(const juce::String& name)
{
    juce::String problem;
    if (!source.forgetVoice(name, problem) && onProblem)
        onProblem("Could not forget " + name + ": " + problem);
    // Runs after success and failure alike, and must stay last: it deletes the row whose button
    // led here, along with the captured string that name refers to.
    refresh();
}

int LibraryView::rowsHeight() const
{
    return std::max(1, rows.size()) * kRowHeight; // an empty library has its note there
}

int LibraryView::contentHeight() const
{
    // Three rows and two problems make 78 + 6 + 30 = 114 pixels; without problems the gap goes
    // too.
    const int problemsHeight = problems.isEmpty() ? 0 : kProblemGap + problems.size() * kProblemLineHeight;
    return rowsHeight() + problemsHeight;
}

void LibraryView::resized()
{
    closeButton.setBounds(getWidth() - kInset - kCloseWidth, kTitleTop, kCloseWidth, kTitleHeight);
    viewport.setBounds(0, kListTop, getWidth(), std::max(0, getHeight() - kListTop - kListBottomGap));
    // Read after the viewport's bounds are set, since it depends on them. Rows take this width
    // rather than the view's, which leaves out a visible vertical scroll bar.
    const int width = viewport.getMaximumVisibleWidth();
    content.setSize(width, contentHeight());
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds(0, i * kRowHeight, width, kRowHeight);
    // Must add up to the same total as contentHeight(), or the last problem lines would be cut
    // off.
    const int problemsTop = rowsHeight() + kProblemGap;
    problemText.setBounds(kInset, problemsTop, std::max(0, width - 2 * kInset), problems.size() * kProblemLineHeight);
}

void LibraryView::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(qm::kPanel);
    g.fillRoundedRectangle(bounds, kViewCorner);
    g.setColour(qm::kCyan.withAlpha(qm::alphaByte(0x52)));
    // Half a pixel inwards keeps the one-pixel outline wholly inside the view.
    g.drawRoundedRectangle(bounds.reduced(0.5f), kViewCorner, 1.0f);

    g.setColour(qm::kCyan);
    g.setFont(qm::font(kTitleFontHeight, true));
    g.drawText("Voice library", juce::Rectangle<int>(kInset, kTitleTop, kTitleWidth, kTitleHeight),
               juce::Justification::centredLeft, true);
    g.setColour(qm::kCream.withAlpha(qm::alphaByte(0x80)));
    g.setFont(qm::font(kSmallFontHeight));
    // The hint fills the space between the title and the close button and ends 16 pixels before
    // the button.
    const int noteLeft = kInset + kTitleWidth;
    g.drawText("Talkers kept by name: a project starts a voice of that name from here",
               juce::Rectangle<int>(noteLeft, kTitleTop, std::max(0, getWidth() - noteLeft - 2 * kInset - kCloseWidth),
                                    kTitleHeight),
               juce::Justification::centredLeft, true);

    // The colour and font set for the hint also serve these titles; the note for an empty library
    // changes only the font.
    const auto titles = columns(getWidth(), kColumnTitleHeight);
    const char* columnTitles[kColumnCount] = {"Name", "Pitch", "Frames", "Last updated"};
    for (int i = 0; i < kColumnCount; ++i)
        g.drawText(columnTitles[i], titles[static_cast<size_t>(i)].translated(0, kColumnTitleTop),
                   juce::Justification::centredLeft, true);

    if (rows.isEmpty())
    {
        g.setFont(qm::font(kCellFontHeight));
        g.drawText("No voice is kept. Right-click a voice's chip and choose \"Keep in library\".",
                   juce::Rectangle<int>(kInset, kListTop, std::max(0, getWidth() - 2 * kInset), kRowHeight),
                   juce::Justification::centredLeft, true);
    }
}
} // namespace velmar
