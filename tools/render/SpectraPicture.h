// Draws each learned voice's long-term spectrum before and after its EQ curve, with its target,
// as one picture in the product's dark palette.
#pragma once

#include "render/VoiceReport.h"

#include <juce_graphics/juce_graphics.h>

namespace velmartools
{
/** One panel per learned voice (a note when none was learned). */
juce::Image drawSpectra(const std::vector<VoiceSummary>& voices);
} // namespace velmartools
