// Host parameters from table rows.
#include "qm/HostParameters.h"

namespace qm
{
// Turns parameter rows into the JUCE parameters a host sees. The row's kind picks the parameter
// class, and hostLayout collects the results in row order, passing one version into the ID of
// every parameter.
std::unique_ptr<juce::RangedAudioParameter> hostParameter(const ParameterRow& row, int version)
{
    const juce::ParameterID id{row.id, version};
    switch (row.kind)
    {
        case ParameterRow::Kind::choice:
        {
            juce::StringArray choices;
            for (int c = 0; c < row.numChoices; ++c)
                choices.add(row.choices[static_cast<std::size_t>(c)]);
            // The default is an index into choices, and the cast drops any fraction: 2.0 selects
            // the third entry.
            return std::make_unique<juce::AudioParameterChoice>(id, row.name, choices, static_cast<int>(row.defaultValue));
        }
        case ParameterRow::Kind::toggle:
            // A default of exactly 0.5 gives false.
            return std::make_unique<juce::AudioParameterBool>(id, row.name, row.defaultValue > 0.5f);
        case ParameterRow::Kind::number:
            // Numbers leave the switch for the float parameter below, which is also the function's
            // final return.
            break;
    }
    return std::make_unique<juce::AudioParameterFloat>(
        id, row.name, juce::NormalisableRange<float>(row.start, row.end, row.step, row.skew), row.defaultValue,
        juce::AudioParameterFloatAttributes().withLabel(row.unit));
}

juce::AudioProcessorValueTreeState::ParameterLayout hostLayout(std::span<const ParameterRow> rows, int version)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : rows)
        layout.add(hostParameter(row, version));
    return layout;
}
} // namespace qm
