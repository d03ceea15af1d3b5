// VelmarGraph: the graph's panel, the layout of the plot above the chip row, the status lines, the
// library view's place, and the refresh.
#include "ui/VelmarGraph.h"

#include "qm/Palette.h"

#include <algorithm>

namespace velmar
{
namespace
{
constexpr int kRefreshMs = 33; // about 30 frames a second

constexpr float kPanelInsetX = 10.0f; // panel margin left and right
constexpr int kPanelInsetY = 6;       // panel margin top and bottom
constexpr float kPanelCorner = 8.0f;
constexpr int kFooterMax = 58;  // chip row and the gap above the panel's bottom edge
constexpr int kChipRowGap = 12; // the footer less the chip height
constexpr juce::uint8 kPanelAlpha = 0x99;
constexpr int kStatusLeft = 56;  // right of the dB labels
constexpr int kStatusRight = 24; // inside the panel
constexpr int kStatusTop = 20;   // under the plot's top line
constexpr int kStatusLines = 3;      // at least: the table's reason, whose file it is, and what to do
constexpr float kStatusFontHeight = 12.0f;
constexpr float kStatusBackingAlpha = 0.85f; // the grid and the curves stay faintly visible
} // namespace

VelmarGraph::VelmarGraph(VelmarProcessor& processor)
    : source(processor), plot(source), chips(source), libraryView(source)
{
    addAndMakeVisible(plot);
    addAndMakeVisible(chips);
    tableStatus.setFont(qm::font(kStatusFontHeight));
    tableStatus.setColour(juce::Label::textColourId, qm::kOrange);
    tableStatus.setColour(juce::Label::backgroundColourId, qm::kBg.withAlpha(kStatusBackingAlpha));
    tableStatus.setJustificationType(juce::Justification::topLeft);
    tableStatus.setMinimumHorizontalScale(1.0f);
    tableStatus.setInterceptsMouseClicks(false, false); // the plot's handles stay draggable under it
    addChildComponent(tableStatus);

    chips.menuLook = &look;
    chips.onLibraryProblem = [this](const juce::String& text) { showActionProblem(text); };
    libraryView.setLookAndFeel(&look);
    libraryView.onProblem = [this](const juce::String& text) { showActionProblem(text); };
    libraryView.onClose = [this] { showLibrary(false); };
    addChildComponent(libraryView);

    refreshStatus();
    chips.refresh();
    startTimer(kRefreshMs);
}

VelmarGraph::~VelmarGraph()
{
    stopTimer();
    juce::PopupMenu::dismissAllActiveMenus(); // a chip's menu draws with this graph's look
    libraryView.setLookAndFeel(nullptr);
}

void VelmarGraph::timerCallback()
{
    if (actionProblemTicksLeft > 0 && --actionProblemTicksLeft == 0)
        actionProblem.clear();
    refreshStatus();
    refreshLibraryButton();
    chips.refresh();
    plot.repaint();
}

void VelmarGraph::attachLibraryButton(juce::Button& button)
{
    libraryButton = &button;
    button.onClick = [this] { showLibrary(!libraryView.isVisible()); };
    refreshLibraryButton();
}

void VelmarGraph::showLibrary(bool shown)
{
    if (shown)
    {
        source.reloadLibrary(); // another instance or the renderer may have kept voices since
        libraryView.refresh();
    }
    libraryView.setVisible(shown);
    refreshLibraryButton();
    refreshStatus();
}

void VelmarGraph::showActionProblem(const juce::String& text)
{
    actionProblem = text;
    actionProblemTicksLeft = kActionProblemTicks;
    refreshStatus();
}

void VelmarGraph::refreshLibraryButton()
{
    if (libraryButton == nullptr)
        return;
    const auto& library = source.library();
    libraryButton->setToggleState(libraryView.isVisible(), juce::dontSendNotification);
    libraryButton->setVisible(libraryView.isVisible() || !library.voices.empty() || !library.problems.empty());
}

void VelmarGraph::refreshStatus()
{
    juce::StringArray lines;
    lines.add(source.tableProblem());
    lines.add(actionProblem);
    lines.add(LibraryView::problemSummary(source.library()));
    lines.removeEmptyStrings();
    const auto text = lines.joinIntoString("\n");
    if (text != tableStatus.getText())
    {
        tableStatus.setText(text, juce::dontSendNotification);
        tableStatus.setTooltip(text);
        resized(); // its height follows its lines
    }
    tableStatus.setVisible(text.isNotEmpty());
}

void VelmarGraph::resized()
{
    const int footer = std::min(getHeight() - 2 * kPanelInsetY, kFooterMax);
    const int chipTop = getHeight() - footer;
    plot.setBounds(0, 0, getWidth(), std::max(0, chipTop));
    const int room = VoiceChipRow::kOutlineRoom;
    chips.setBounds(0, chipTop - room, getWidth(), std::max(0, footer - kChipRowGap) + 2 * room);
    const int lines = std::max(kStatusLines, juce::StringArray::fromLines(tableStatus.getText()).size());
    tableStatus.setBounds(kStatusLeft, kStatusTop, std::max(0, getWidth() - kStatusLeft - kStatusRight),
                          static_cast<int>(kStatusFontHeight * static_cast<float>(lines)) + 6);
    libraryView.setBounds(juce::Rectangle<int>(static_cast<int>(kPanelInsetX), kPanelInsetY,
                                               std::max(0, getWidth() - 2 * static_cast<int>(kPanelInsetX)),
                                               std::max(0, getHeight() - 2 * kPanelInsetY)));
}

void VelmarGraph::paint(juce::Graphics& g)
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    g.setColour(qm::kPanel.withAlpha(kPanelAlpha));
    g.fillRoundedRectangle(kPanelInsetX, static_cast<float>(kPanelInsetY),
                           std::max(0.0f, width - 2.0f * kPanelInsetX),
                           std::max(0.0f, height - 2.0f * static_cast<float>(kPanelInsetY)), kPanelCorner);
}
} // namespace velmar
