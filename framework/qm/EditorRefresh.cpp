// qm::Editor refresh and interaction: the layout of every child, the 33 ms timer that
// follows the processor and the owner's callbacks, and the mouse handling the editor does itself.
// Texts, colours, alpha and enablement are written only when they change (JUCE's setAlpha and
// setEnabled ignore unchanged values), so an idle panel does no component work besides the meter.
#include "Editor.h"

#include <algorithm>
#include <cmath>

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
constexpr int kMeterRepaintX = 30;     // the main meter strip's margins: readout and caption
constexpr int kMeterRepaintY = 22;
constexpr int kHitGrowX = 16;          // a meter's drag area reaches beyond its bar
constexpr int kHitGrowY = 8;
constexpr int kBlinkHalfPeriodMs = 400;

// The alert orange's hue and saturation at 45 % brightness: the dark half of the blink.
const juce::Colour kAlertDim{92.0f / 1128.0f, 188.0f / 255.0f, 0.45f, static_cast<juce::uint8>(255)};

juce::Rectangle<int> grown(juce::Rectangle<int> r, int dx, int dy)
{
    return {r.getX() - dx, r.getY() - dy, std::max(r.getWidth() + 2 * dx, 0),
            std::max(r.getHeight() + 2 * dy, 0)};
}

/** A meter's hit area: its bounds grown by 16 left and right and 8 above and below. */
juce::Rectangle<int> hitArea(const Editor::Meter& meter)
{
    return grown(meter.bounds, kHitGrowX, kHitGrowY);
}
} // namespace

void Editor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int left = std::min(w, kLeftColumn);
    const int top = std::min(h, kHeader);
    const int gridWidth = columns * kCellWidth;

    laidOut.meterCount = meters.size();
    laidOut.comboWidths = comboWidths;
    laidOut.meterHidden = meterHidden;
    laidOut.headerSlot = headerSlot.get();

    gridArea = {kLeftColumn, kHeader, gridWidth, h - kChromeHeight};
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
        meterBounds = {};
    }
    else
    {
        const int s = std::min(remaining, kMeterColumn);
        meterBounds = {left + remaining - s + kMeterInset, top + kMeterTop, std::max(s - 2 * kMeterInset, 0),
                       std::max(height - kMeterBottom, 0)};
    }

    if (powerButton != nullptr)
        powerButton->setBounds(gridWidth + kPowerOffset, kHeaderRowY, kPowerWidth, kHeaderRowHeight);

    for (auto* control : controls)
        layoutControl(*control, left + control->x, top + control->y);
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
    return meterCount == editor.meters.size() && meterHidden == editor.meterHidden
           && headerSlot == editor.headerSlot.get() && comboWidths == editor.comboWidths;
}

void Editor::layOutChangedSettings()
{
    // Owners append meters, combo widths and the header slot after construction; nothing else
    // would lay them out until the host resizes the window.
    if (laidOut.matches(*this))
        return;
    resized();
    repaint();
}

void Editor::timerCallback()
{
    layOutChangedSettings();

    // 1. Header latency readout.
    if (processor.getLatencySamples() != shownLatency)
        repaint(0, 0, getWidth(), kHeader);

    placeRings();
    placeMinis();
    applyEnableConditions();
    applyLabelTexts();

    // 6. Ring levels: instant rise, exponential fall.
    for (auto& ref : rings)
    {
        auto& ring = *ref.ring;
        const float v = ring.source ? juce::jlimit(0.0f, 1.0f, ring.source() / ring.fullScale) : 0.0f;
        ring.level = ring.level < v ? v : 0.8f * ring.level + 0.2f * v;
        ring.repaint();
    }

    applyButtonStatuses();

    // 8. Main meter: instant rise, exponential fall; bipolar levels are stored as they come.
    if (meterValue)
    {
        if (!meterRange)
        {
            const float v = std::max(meterValue(), 0.0f);
            meterLevel = meterLevel < v ? v : 0.8f * meterLevel + 0.2f * v;
        }
        else
        {
            meterLevel = meterValue();
        }
    }

    // 9. Only overlays need the whole panel; otherwise just the main meter strip.
    if (!meters.empty() || !knobMeters.empty() || !knobLevels.empty() || !knobThresholds.empty())
        repaint();
    else
        repaint(grown(meterBounds, kMeterRepaintX, kMeterRepaintY));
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
        const auto bounds = grown(slider.getBounds(), kRingGrow, kRingGrow);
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

void Editor::applyEnableConditions()
{
    for (auto& when : enableWhens)
    {
        if (!when.condition)
            continue;
        const int result = when.condition() ? 1 : 0;
        if (result == when.last)
            continue;
        when.last = result;
        const bool enabled = result != 0;
        for (auto* control : controls)
        {
            if (control->paramId != when.paramId || control->slider == nullptr)
                continue;
            control->slider->setEnabled(enabled);
            control->slider->setAlpha(enabled ? 1.0f : 0.3f);
            control->nameLabel.setAlpha(enabled ? 1.0f : 0.45f);
            if (control->button != nullptr)
            {
                control->button->setEnabled(enabled);
                control->button->setAlpha(enabled ? 1.0f : 0.3f);
            }
        }
    }
}

void Editor::applyLabelTexts()
{
    for (const auto& [id, source] : labelTexts)
    {
        if (!source)
            continue;
        for (auto* control : controls)
        {
            if (control->paramId != id)
                continue;
            const auto text = source();
            if (text != control->nameLabel.getText())
                control->nameLabel.setText(text, juce::dontSendNotification);
        }
    }
}

void Editor::applyButtonStatuses()
{
    for (auto& status : buttonStatuses)
    {
        if (!status.text)
            continue;
        for (auto* control : controls)
        {
            if (control->paramId != status.paramId || control->button == nullptr)
                continue;
            auto& button = *control->button;

            auto text = status.text();
            const bool alert = text.startsWithChar('!');
            if (alert)
                text = text.substring(1);
            if (text.isNotEmpty() && text != button.getButtonText())
            {
                button.setButtonText(text);
                button.repaint();
            }

            const auto phase = static_cast<juce::uint8>(
                (juce::Time::getMillisecondCounter() / kBlinkHalfPeriodMs) % 2);
            if (alert == status.alertShown && !(alert && phase != status.blinkPhase))
                continue;

            if (!status.coloursSaved)
            {
                status.savedButtonColour = button.findColour(juce::TextButton::buttonColourId);
                status.savedOffTextColour = button.findColour(juce::TextButton::textColourOffId);
                status.coloursSaved = true;
            }
            status.alertShown = alert;
            status.blinkPhase = phase;

            const auto colour = alert ? (phase == 0 ? kOrange : kAlertDim) : kCyan;
            button.setColour(juce::TextButton::buttonOnColourId, colour);
            button.setColour(juce::TextButton::buttonColourId, alert ? colour : status.savedButtonColour);
            button.setColour(juce::TextButton::textColourOffId,
                             alert ? button.findColour(juce::TextButton::textColourOnId)
                                   : status.savedOffTextColour);
            button.repaint();
        }
    }
}

void Editor::mouseMove(const juce::MouseEvent& e)
{
    const auto position = e.getPosition();
    for (const auto& meter : meters)
    {
        if (meter.setter && hitArea(meter).contains(position))
        {
            setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
            return;
        }
    }
    setMouseCursor(juce::MouseCursor());
}

void Editor::mouseDown(const juce::MouseEvent& e)
{
    dragMeter = -1;
    if (overlayActive && overlayMouse && overlayMouse(e, 0))
    {
        overlayDragging = true;
        repaint();
        return;
    }

    const auto position = e.getPosition();
    for (auto* control : controls)
    {
        if (control->slider == nullptr || !control->slider->getBounds().contains(position))
            continue;
        if (control->locked)
        {
            unlockKnob(*control); // the value stays; the next drag moves the knob
            return;
        }
        if (control->companion != nullptr && control->companion->getValue() > 0.5f
            && control->buttonAttachment != nullptr)
        {
            // Release the off switch; the off-switch update brings the knob back.
            control->buttonAttachment->setValueAsCompleteGesture(0.0f);
            return;
        }
    }

    for (size_t i = 0; i < meters.size(); ++i)
        if (meters[i].setter && hitArea(meters[i]).contains(position))
            dragMeter = static_cast<int>(i);
    if (dragMeter >= 0)
    {
        if (auto& gesture = meters[static_cast<size_t>(dragMeter)].gesture)
            gesture(true);
        dragMeterTo(e); // the value jumps to the pointer
    }
}

void Editor::mouseDrag(const juce::MouseEvent& e)
{
    if (overlayDragging)
    {
        if (overlayMouse)
            overlayMouse(e, 1);
        repaint();
        return;
    }
    dragMeterTo(e);
}

void Editor::mouseUp(const juce::MouseEvent& e)
{
    if (overlayDragging)
    {
        if (overlayMouse)
            overlayMouse(e, 2);
        overlayDragging = false;
        repaint();
        return;
    }
    if (dragMeter >= 0 && static_cast<size_t>(dragMeter) < meters.size())
        if (auto& gesture = meters[static_cast<size_t>(dragMeter)].gesture)
            gesture(false);
    dragMeter = -1;
}

void Editor::dragMeterTo(const juce::MouseEvent& e)
{
    if (dragMeter < 0 || static_cast<size_t>(dragMeter) >= meters.size())
        return;
    auto& meter = meters[static_cast<size_t>(dragMeter)];
    const auto b = meter.bounds;
    const float p = juce::jlimit(0.0f, 1.0f,
                                 static_cast<float>(b.getBottom() - e.getPosition().y)
                                     / static_cast<float>(std::max(b.getHeight(), 1)));
    if (meter.setter)
        meter.setter(meter.low + (meter.high - meter.low) * p);
    repaint();
}
} // namespace qm
