// Text to parameter values: exact ids, strict numbers, ranges in the parameter's own units.
#include "common/ParameterValues.h"

#include <cmath>
#include <cstdlib>

namespace velmartools
{
namespace
{
/** The whole text as a finite number, or false. */
bool parseNumber(const juce::String& text, double& value)
{
    const std::string s = text.toStdString();
    char* end = nullptr;
    // strtod stops at the first character it can't use, so "3.5x" leaves 3.5 in value although the
    // call returns false; callers must go by the result.
    value = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size() && std::isfinite(value);
}

// Walks the whole list even after a match, so that known ends up with the id of each ranged
// parameter for the caller's error message. Ids must match in case too.
juce::RangedAudioParameter* findParameter(juce::AudioProcessor& processor, const juce::String& id,
                                          juce::StringArray& known)
{
    juce::RangedAudioParameter* found = nullptr;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
        {
            known.add(ranged->getParameterID());
            if (ranged->getParameterID() == id)
                found = ranged;
        }
    return found;
}

// Takes the value in the parameter's own units; the host call wants it normalised to 0..1.
void setPlain(juce::RangedAudioParameter& parameter, float value)
{
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}
} // namespace

// Sets the parameter only after its checks pass; on false it is unchanged and error says why.
bool applyParameter(juce::AudioProcessor& processor, const ParameterSetting& setting, juce::String& error)
{
    juce::StringArray known;
    auto* parameter = findParameter(processor, setting.id, known);
    if (parameter == nullptr)
    {
        error = "unknown parameter '" + setting.id + "' (known: " + known.joinIntoString(", ") + ")";
        return false;
    }

    double value = 0.0;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
    {
        // Names are tried first, ignoring case, so a choice named "2" wins over index 2. Otherwise
        // the text must be a whole index: with three choices, "2" passes while "3", "-1" and "1.5"
        // fail.
        const int byName = choice->choices.indexOf(setting.value, true);
        if (byName >= 0)
            value = byName;
        else if (!parseNumber(setting.value, value) || value != std::floor(value) || value < 0
                 || value >= choice->choices.size())
        {
            error = setting.id + "=" + setting.value + " is not valid: give 0.." + juce::String(choice->choices.size() - 1)
                    + " or one of " + choice->choices.joinIntoString(", ");
            return false;
        }
        setPlain(*parameter, static_cast<float>(value));
        return true;
    }

    const auto& range = parameter->getNormalisableRange();
    if (!parseNumber(setting.value, value))
    {
        error = setting.id + "=" + setting.value + " is not a number";
        return false;
    }
    // Both ends are allowed. NaN would slip through these comparisons, but parseNumber has already
    // refused it.
    if (value < range.start || value > range.end)
    {
        error = setting.id + "=" + setting.value + " is out of range: " + juce::String(range.start) + " to "
                + juce::String(range.end) + " " + parameter->getLabel();
        return false;
    }
    setPlain(*parameter, static_cast<float>(value));
    return true;
}
} // namespace velmartools
