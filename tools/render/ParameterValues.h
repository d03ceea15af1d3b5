// Setting the processor's parameters from text in their own units, with clear refusals.
#pragma once

#include "render/RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmartools
{
/** Sets one parameter as a host would. A choice takes its index or its name (any case); a
    number must lie inside the parameter's range. False with a one-line reason otherwise. */
bool applyParameter(juce::AudioProcessor& processor, const ParameterSetting& setting, juce::String& error);

/** Each parameter's id with its range in its own units, for the help text. */
juce::StringArray parameterRanges();
} // namespace velmartools
