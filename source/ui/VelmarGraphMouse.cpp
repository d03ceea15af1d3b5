// VelmarGraph's mouse handling: dragging and resetting the two frequency limits, and the chip
// click that switches the EQ off or on for one voice, remembered by the voice's name.
#include "ui/VelmarGraph.h"

#include "Parameters.h"

#include <cmath>

namespace
{
constexpr float kHandleReach = 8.0f; // pixels either side of a handle line that grab it
} // namespace

juce::RangedAudioParameter* VelmarGraph::limitParameter(int handle) const
{
    return processor.state.getParameter(limitId(handle));
}

int VelmarGraph::handleAt(juce::Point<float> position) const
{
    if (!(plotArea.getWidth() > 0.0f && plotArea.getHeight() > 0.0f))
        return -1;
    if (position.y < plotArea.getY() || position.y > plotArea.getBottom())
        return -1;
    const float dLo = std::abs(position.x - xForFrequency(limitHz(0)));
    const float dHi = std::abs(position.x - xForFrequency(limitHz(1)));
    if (dLo > kHandleReach && dHi > kHandleReach)
        return -1;
    // Ties go to the high handle, so two handles parked together at 1 kHz can still be separated.
    return dHi <= dLo ? 1 : 0;
}

int VelmarGraph::chipAt(juce::Point<int> position) const
{
    for (const auto& [slot, area] : chipAreas)
        if (area.contains(position))
            return slot;
    return -1;
}

void VelmarGraph::mouseMove(const juce::MouseEvent& event)
{
    // No repaint here: the refresh timer picks up the new highlight.
    hoverHandle = handleAt(event.position);
    if (hoverHandle >= 0)
        setMouseCursor(juce::MouseCursor::LeftRightResizeCursor);
    else if (chipAt(event.getPosition()) >= 0)
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    else
        setMouseCursor(juce::MouseCursor::NormalCursor);
}

void VelmarGraph::mouseDown(const juce::MouseEvent& event)
{
    const int handle = handleAt(event.position);
    if (handle >= 0)
    {
        dragHandle = handle;
        if (auto* parameter = limitParameter(handle))
            parameter->beginChangeGesture();
        return;
    }
    dragHandle = -1;
    const int slot = chipAt(event.getPosition());
    if (slot >= 0)
        toggleVoiceEq(slot);
}

void VelmarGraph::mouseDrag(const juce::MouseEvent& event)
{
    if (dragHandle != 0 && dragHandle != 1)
        return;
    // A plot squeezed to nothing has no scale to map the mouse with; the limit stays put.
    if (!(plotArea.getWidth() > 0.0f))
        return;
    const double t = juce::jlimit(0.0, 1.0, (event.position.x - plotArea.getX()) / double(plotArea.getWidth()));
    const double hz = kMinHz * std::pow(kSpan, t);
    const auto& limit = velmar::params::of(dragHandle == 0 ? velmar::params::flo : velmar::params::fhi);
    const double limited = juce::jlimit(double(limit.start), double(limit.end), hz);
    // Going through the parameter's own normalisation applies its step (1 Hz low, 10 Hz high).
    if (auto* parameter = limitParameter(dragHandle))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(limited)));
}

void VelmarGraph::mouseUp(const juce::MouseEvent&)
{
    if (dragHandle == 0 || dragHandle == 1)
        if (auto* parameter = limitParameter(dragHandle))
            parameter->endChangeGesture();
    dragHandle = -1;
}

void VelmarGraph::mouseDoubleClick(const juce::MouseEvent& event)
{
    const int handle = handleAt(event.position);
    if (handle < 0)
        return;
    if (auto* parameter = limitParameter(handle))
        parameter->setValueNotifyingHost(parameter->getDefaultValue());
}

void VelmarGraph::toggleVoiceEq(int slot)
{
    processor.toggleVoiceEq(slot);
    repaint();
}
