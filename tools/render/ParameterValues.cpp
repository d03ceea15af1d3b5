// Text to parameter values: exact ids, strict numbers, ranges in the parameter's own units, all
// read from the plug-in's parameter definitions.
#include "render/ParameterValues.h"

#include "engine/Parameters.h"
#include "common/Numbers.h"

#include <cmath>

namespace velmartools
{
namespace
{
using Definition = qm::ParameterRow;

// The match is exact, including case. The loop takes references, so the returned pointer is to the
// table's own row and not to a copy that ends with the loop.
const Definition* findDefinition(const juce::String& id)
{
    for (const auto& definition : velmar::params::kAll)
        if (id == definition.id)
            return &definition;
    return nullptr;
}

juce::StringArray knownIds()
{
    juce::StringArray ids;
    for (const auto& definition : velmar::params::kAll)
        ids.add(definition.id);
    return ids;
}

// The names keep the table's order, so a name's position in the list is the parameter value it
// stands for; choiceIndex relies on this.
juce::StringArray choiceNames(const Definition& definition)
{
    juce::StringArray names;
    for (int c = 0; c < definition.numChoices; ++c)
        names.add(definition.choices[static_cast<size_t>(c)]);
    return names;
}

/** A choice as its index, by name (any case) or by a whole number in range; -1 otherwise. */
double choiceIndex(const Definition& definition, const juce::String& text)
{
    // Names are tried before numbers, so a choice whose name is itself a number is found by that
    // name and not by its index.
    const int byName = choiceNames(definition).indexOf(text, true);
    if (byName >= 0)
        return byName;
    double value = 0.0;
    // With three choices, 2 is accepted, while 3 and 1.5 fall through to -1, which no valid index
    // can equal.
    if (parseNumber(text, value) && value == std::floor(value) && value >= 0 && value < definition.numChoices)
        return value;
    return -1.0;
}

// Takes the value in the parameter's own units and converts it, since the host call expects 0 to
// 1. Parameters that are not ranged fail the cast and are passed over.
bool setPlain(juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (ranged != nullptr && ranged->getParameterID() == id)
        {
            ranged->setValueNotifyingHost(ranged->convertTo0to1(value));
            return true;
        }
    }
    return false;
}

juce::String plain(float value)
{
    return juce::String(value);
}
} // namespace

// Checks the text against the definition table first and touches the processor last, so a setting
// refused for its id, form or range changes nothing. Each failure puts its own reason in error.
bool applyParameter(juce::AudioProcessor& processor, const ParameterSetting& setting, juce::String& error)
{
    const Definition* definition = findDefinition(setting.id);
    if (definition == nullptr)
    {
        error = "unknown parameter '" + setting.id + "' (known: " + knownIds().joinIntoString(", ") + ")";
        return false;
    }

    double value = 0.0;
    if (definition->isChoice())
    {
        // A choice is stored as its index, so names and numbers end in the same value, and below
        // zero means neither matched.
        value = choiceIndex(*definition, setting.value);
        if (value < 0.0)
        {
            error = setting.id + "=" + setting.value + " is not valid: give 0.."
                    + juce::String(definition->numChoices - 1) + " or one of "
                    + choiceNames(*definition).joinIntoString(", ");
            return false;
        }
    }
    else if (!parseNumber(setting.value, value))
    {
        error = setting.id + "=" + setting.value + " is not a number";
        return false;
    }
    else if (value < definition->start || value > definition->end)
    {
        error = setting.id + "=" + setting.value + " is out of range: " + plain(definition->start) + " to "
                + plain(definition->end) + " " + definition->unit;
        return false;
    }
    // The definition comes from the table and the parameter from the processor, so an id known to
    // the first can still be absent from the second.
    if (!setPlain(processor, setting.id, static_cast<float>(value)))
    {
        error = "the processor has no parameter '" + setting.id + "'";
        return false;
    }
    return true;
}

// One entry per definition, in table order, built from the same rows applyParameter checks
// against, so the listed limits are the ones enforced.
juce::StringArray parameterRanges()
{
    juce::StringArray ranges;
    for (const auto& definition : velmar::params::kAll)
    {
        const juce::String id = definition.id;
        if (definition.isChoice())
        {
            const int last = definition.numChoices - 1;
            // Two choices read 0/1, while four read 0-3.
            const juce::String indices = last == 1 ? "0/1" : "0-" + juce::String(last);
            ranges.add(id + " (" + indices + " or " + choiceNames(definition).joinIntoString("/") + ")");
        }
        else
        {
            ranges.add(id + " " + plain(definition.start) + "-" + plain(definition.end) + " "
                       + definition.unit);
        }
    }
    return ranges;
}
} // namespace velmartools
