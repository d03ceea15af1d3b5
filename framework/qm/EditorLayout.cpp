// qm::Editor layout: where every child goes (the grid's controls, the header's buttons, the
// meters, rings, minis and knob overlays) and building the views of the owner's client lists.
#include "Editor.h"

#include <algorithm>
#include <array>

namespace qm
{
namespace
{
// Layout constants.
constexpr int kLabelHeight = 18;
constexpr int kOffSwitchHeight = 20;
constexpr int kOffSwitchInset = 14;    // off switch: 76 wide, centred in the 104-pixel cell
constexpr int kOffSwitchWidth = 76;
constexpr int kButtonHeight = 28;
constexpr int kButtonInset = 6;        // buttons and combos: 92 wide, centred in the cell
constexpr int kButtonWidth = 92;
constexpr int kGroupedInset = 10;      // buttons inside a group frame: 84 wide
constexpr int kGroupedWidth = 84;
constexpr int kLabelLift = 27;         // a button's label sits this far above the centred label slot
constexpr int kComboHeight = 26;
constexpr int kComboLabelLift = 36;    // combo label: above the box's centre line
constexpr int kHeaderRowY = 11;        // header slot and power button: 24 high at y 11
constexpr int kHeaderRowHeight = 24;
constexpr int kHeaderSlotWidth = 88;
constexpr int kPowerOffset = 84;       // power button: right of the grid, 98 wide
constexpr int kPowerWidth = 98;
constexpr int kMeterColumn = 70;       // main meter's column at the right edge
constexpr int kMeterInset = 24;        // main bar: 22 wide, 24 into its column
constexpr int kClientMeterColumn = 76; // each client meter's column
constexpr int kClientMeterInset = 27;  // client bar: 22 wide, 27 into its column
constexpr int kMeterTop = 18;          // bar starts this far below the header
constexpr int kMeterBottom = 44;       // vertical space taken by readout and caption
constexpr int kMiniHeight = 14;
constexpr int kMiniGap = 4;            // between a mini button and the label text
constexpr int kRingGrow = 4;
} // namespace

void Editor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int left = std::min(w, kLeftColumn);
    const int top = std::min(h, kHeader);
    const int gridWidth = columns * kCellWidth;

    laidOut.meterCount = meters.size();
    laidOut.knobRecordCounts[0] = knobLevels.size();
    laidOut.knobRecordCounts[1] = knobThresholds.size();
    laidOut.knobRecordCounts[2] = knobMeters.size();
    laidOut.comboWidths = comboWidths;
    laidOut.meterHidden = meterHidden;
    laidOut.headerSlot = headerSlot.get();

    gridArea = {kLeftColumn, kHeader, gridWidth, h - kChromeHeight};
    overlayLayer.setBounds(getLocalBounds()); // the hook may paint beyond the grid, as on the editor
    if (headerSlot != nullptr)
    {
        if (headerSlot->getParentComponent() == nullptr)
            addAndMakeVisible(*headerSlot); // the owner may leave adding it to the editor
        headerSlot->setBounds(gridWidth - 2, kHeaderRowY, kHeaderSlotWidth, kHeaderRowHeight);
    }

    // Client meters stand side by side at the right edge, the last one rightmost.
    int remaining = w - left;
    const int height = h - top;
    for (auto it = meters.rbegin(); it != meters.rend(); ++it)
    {
        const int s = std::min(remaining, kClientMeterColumn);
        it->bounds = {left + remaining - s + kClientMeterInset, top + kMeterTop,
                      std::max(s - 2 * kClientMeterInset, 0), std::max(height - kMeterBottom, 0)};
        remaining -= s;
    }
    if (meterHidden)
    {
        mainMeter.setBar({});
    }
    else
    {
        const int s = std::min(remaining, kMeterColumn);
        mainMeter.setBar({left + remaining - s + kMeterInset, top + kMeterTop, std::max(s - 2 * kMeterInset, 0),
                          std::max(height - kMeterBottom, 0)});
    }
    mainMeter.setVisible(!meterHidden);

    if (powerButton != nullptr)
        powerButton->setBounds(gridWidth + kPowerOffset, kHeaderRowY, kPowerWidth, kHeaderRowHeight);

    for (auto* control : controls)
        layoutControl(*control, left + control->x, top + control->y);

    buildClientViews();
    for (auto& view : meterViews)
        view->place();
    placeKnobOverlays();
}

void Editor::layoutControl(Control& control, int l, int t)
{
    int h = control.height;
    const int labelH = std::min(h, kLabelHeight);
    control.nameLabel.setBounds(l, t, kCellWidth, labelH);
    const int m = t + labelH;
    h -= labelH;

    if (control.hasCompanion)
    {
        const int k = std::min(h, kOffSwitchHeight);
        h -= k;
        if (control.button != nullptr)
            control.button->setBounds(l + kOffSwitchInset, m + h - (kOffSwitchHeight - k) / 2, kOffSwitchWidth,
                                      kOffSwitchHeight);
        if (control.slider != nullptr)
            control.slider->setBounds(l, m, kCellWidth, h);
    }
    else
    {
        if (control.slider != nullptr)
            control.slider->setBounds(l, m, kCellWidth, h);
        if (control.button != nullptr)
        {
            const int by = m + (h - kButtonHeight) / 2;
            const int labelY = m + (h - kLabelHeight) / 2 - kLabelLift;
            control.button->setBounds(l + kButtonInset, by, kButtonWidth, kButtonHeight);
            if (control.slider == nullptr)
                control.nameLabel.setBounds(l, labelY, kCellWidth, kLabelHeight);
            if (control.grouped)
            {
                control.button->setBounds(l + kGroupedInset, by, kGroupedWidth, kButtonHeight);
                control.nameLabel.setBounds(l, labelY, kCellWidth, kLabelHeight);
            }
        }
    }

    if (control.combo != nullptr)
    {
        int x0 = l + kButtonInset;
        int width = kButtonWidth;
        for (const auto& [id, extra] : comboWidths)
        {
            if (id == control.paramId)
            {
                x0 -= extra; // the box grows to the left
                width = std::max(width + extra, 0);
            }
        }
        control.combo->setBounds(x0, m + (h - kComboHeight) / 2, width, kComboHeight);
        control.nameLabel.setBounds(x0 + width / 2 - kCellWidth / 2, m + h / 2 - kComboLabelLift, kCellWidth,
                                    kLabelHeight);
    }
}

bool Editor::LayoutInputs::matches(const Editor& editor) const
{
    return meterCount == editor.meters.size() && knobRecordCounts[0] == editor.knobLevels.size()
           && knobRecordCounts[1] == editor.knobThresholds.size() && knobRecordCounts[2] == editor.knobMeters.size()
           && meterHidden == editor.meterHidden && headerSlot == editor.headerSlot.get()
           && comboWidths == editor.comboWidths;
}

void Editor::layOutChangedSettings()
{
    // Owners append meters, knob overlays, combo widths and the header slot after construction;
    // nothing else would lay them out until the host resizes the window.
    if (laidOut.matches(*this))
        return;
    resized();
    repaint();
}

void Editor::buildClientViews()
{
    // The views follow the owner's lists: a client meter view per meter, and one overlay per knob
    // that some record names, holding that knob's arcs.
    while (meterViews.size() > meters.size())
        meterViews.pop_back();
    while (meterViews.size() < meters.size())
        addAndMakeVisible(*meterViews.emplace_back(std::make_unique<MeterView>(meters, meterViews.size())),
                          getIndexOfChildComponent(&overlayLayer)); // under the overlay and the controls

    // Rebuilt only when the records change, so a new layout keeps the arcs' smoothed levels.
    const std::array<size_t, 3> records{knobLevels.size(), knobThresholds.size(), knobMeters.size()};
    if (records == overlayRecords)
        return;
    overlayRecords = records;
    knobOverlays.clear();
    auto overlayFor = [this](const juce::String& paramId, auto&& add) {
        for (auto* control : controls)
        {
            if (control->paramId != paramId || control->slider == nullptr)
                continue;
            auto& slider = *control->slider;
            auto found = std::find_if(knobOverlays.begin(), knobOverlays.end(),
                                      [&slider](const auto& overlay) { return &overlay->slider == &slider; });
            if (found == knobOverlays.end())
                found = knobOverlays.insert(knobOverlays.end(), std::make_unique<KnobOverlay>(slider));
            add(**found);
        }
    };
    for (const auto& record : knobLevels)
        overlayFor(record.paramId, [&](KnobOverlay& o) { o.addArc(KnobOverlay::Kind::level, record.source); });
    for (const auto& record : knobThresholds)
        overlayFor(record.paramId, [&](KnobOverlay& o) { o.addArc(KnobOverlay::Kind::threshold, record.source); });
    for (const auto& record : knobMeters)
        overlayFor(record.paramId,
                   [&](KnobOverlay& o) { o.addArc(KnobOverlay::Kind::meter, record.source, record.scale); });
    for (auto& overlay : knobOverlays)
        addChildComponent(*overlay);
}

void Editor::placeKnobOverlays()
{
    // The arcs lie over everything, rings and minis included, as they are drawn over the knobs.
    for (auto& overlay : knobOverlays)
    {
        overlay->place();
        const bool visible = overlay->slider.isVisible() && !overlayActive;
        if (overlay->isVisible() != visible)
            overlay->setVisible(visible);
        if (getIndexOfChildComponent(overlay.get()) < getNumChildComponents() - static_cast<int>(knobOverlays.size()))
            overlay->toFront(false);
    }
}

void Editor::placeRings()
{
    for (auto& ref : rings)
    {
        if (ref.ring == nullptr || ref.control == nullptr || ref.control->slider == nullptr)
            continue;
        auto& ring = *ref.ring;
        if (ring.getParentComponent() == nullptr)
            addChildComponent(ring); // the owner may leave adding it to the editor
        const auto& slider = *ref.control->slider;
        const auto bounds = slider.getBounds().expanded(kRingGrow, kRingGrow);
        if (ring.getBounds() != bounds)
            ring.setBounds(bounds);
        const bool visible = slider.isVisible() && !overlayActive;
        if (ring.isVisible() != visible)
            ring.setVisible(visible);
    }
}

void Editor::placeMinis()
{
    for (size_t i = 0; i < minis.size(); ++i)
    {
        auto& mini = minis[i];
        if (mini.button == nullptr || mini.control == nullptr)
            continue;
        auto& button = *mini.button;
        if (button.getParentComponent() == nullptr)
            addChildComponent(button);
        const auto& label = mini.control->nameLabel;

        const int n = button.getButtonText().length();
        const int w = n < 2 ? 18 : (n <= 4 ? 32 : 40); // one glyph, a short word, a longer one
        const auto lb = label.getBounds();
        const int cx = lb.getX() + lb.getWidth() / 2;
        const int tw = juce::roundToInt(label.getFont().getStringWidthFloat(label.getText()));

        bool second = false;
        for (size_t j = 0; j < i; ++j)
            second = second || minis[j].control == mini.control;

        const int x = second ? std::min(cx - (tw / 2 + w) - kMiniGap, lb.getX() - kMiniGap)
                             : std::max(lb.getRight() - w + kMiniGap, cx + tw / 2 + kMiniGap);
        const juce::Rectangle<int> bounds(x, lb.getY() + 2, w, kMiniHeight); // 2: centred on the 18-pixel label
        if (button.getBounds() != bounds)
            button.setBounds(bounds);
        const bool visible = label.isVisible() && !overlayActive;
        if (button.isVisible() != visible)
            button.setVisible(visible);
    }
}
} // namespace qm
