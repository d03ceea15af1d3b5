// VelmarGraph: the graph's panel, the layout of the plot above the chip row, and the refresh.
#include "ui/VelmarGraph.h"

#include "qm/Palette.h"

#include <algorithm>

namespace
{
constexpr int kRefreshMs = 33; // about 30 frames a second

constexpr float kPanelInsetX = 10.0f; // panel margin left and right
constexpr int kPanelInsetY = 6;       // panel margin top and bottom
constexpr float kPanelCorner = 8.0f;
constexpr int kFooterMax = 58;  // chip row and the gap above the panel's bottom edge
constexpr int kChipRowGap = 12; // the footer less the chip height
constexpr juce::uint8 kPanelAlpha = 0x99;
} // namespace

VelmarGraph::VelmarGraph(VelmarProcessor& processor) : source(processor), plot(source), chips(source)
{
    addAndMakeVisible(plot);
    addAndMakeVisible(chips);
    chips.refresh();
    startTimer(kRefreshMs);
}

VelmarGraph::~VelmarGraph()
{
    stopTimer();
}

void VelmarGraph::timerCallback()
{
    chips.refresh();
    plot.repaint();
}

void VelmarGraph::resized()
{
    const int footer = std::min(getHeight() - 2 * kPanelInsetY, kFooterMax);
    const int chipTop = getHeight() - footer;
    plot.setBounds(0, 0, getWidth(), std::max(0, chipTop));
    const int room = VoiceChipRow::kOutlineRoom;
    chips.setBounds(0, chipTop - room, getWidth(), std::max(0, footer - kChipRowGap) + 2 * room);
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
