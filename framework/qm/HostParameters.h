// The host's side of a parameter table: the layout a plug-in's parameter tree is built from, and
// the handles bound to that tree's raw values.
#pragma once

#include "qm/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <span>

namespace qm
{
/** The host's parameter for one row: a float, a choice or a bool, with the row's version. */
std::unique_ptr<juce::RangedAudioParameter> hostParameter(const ParameterRow& row, int version);

/** One host parameter per row, in the table's order. */
juce::AudioProcessorValueTreeState::ParameterLayout hostLayout(std::span<const ParameterRow> rows, int version);

/** Binds each row's handle to the tree's raw value, with the host parameter's default (the
    row's, as its range rounds it) as the fallback. */
template <std::size_t N>
void bindHandles(juce::AudioProcessorValueTreeState& tree, const std::array<ParameterRow, N>& rows,
                 ParameterHandles<N>& handles)
{
    for (const auto& row : rows)
    {
        auto* parameter = tree.getParameter(row.id);
        jassert(parameter != nullptr); // every row is in the layout that hostLayout built
        handles[row.index] = {tree.getRawParameterValue(row.id), parameter->convertFrom0to1(parameter->getDefaultValue())};
    }
}
} // namespace qm
