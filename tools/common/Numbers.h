// Reading numbers from the tools' command lines and scripts: the whole text or nothing.
#pragma once

#include <juce_core/juce_core.h>

namespace velmartools
{
/** The whole text as a finite number, or false. */
bool parseNumber(const juce::String& text, double& value);
} // namespace velmartools
