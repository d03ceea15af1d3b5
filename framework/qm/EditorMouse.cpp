// qm::Editor mouse: the client overlay's hooks, unlocking a locked knob, releasing an off
// switch by its knob, and dragging a client meter.
#include "Editor.h"

#include <algorithm>

namespace qm
{
namespace
{
constexpr int kHitGrowX = 16; // a meter's drag area reaches beyond its bar
constexpr int kHitGrowY = 8;

/** A meter's hit area: its bounds grown by 16 left and right and 8 above and below. */
juce::Rectangle<int> hitArea(const Editor::Meter& meter)
{
    return meter.bounds.expanded(kHitGrowX, kHitGrowY);
}
} // namespace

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
