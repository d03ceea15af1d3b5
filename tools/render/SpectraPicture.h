// Draws each learned voice's long-term spectrum before and after its EQ curve, with its target,
// and the early-deviation comparison of two renders as bars, in the product's dark palette.
#pragma once

#include "render/EarlyComparison.h"
#include "render/VoiceReport.h"

#include <juce_graphics/juce_graphics.h>

namespace velmartools
{
/** One panel per learned voice (a note when none was learned). */
juce::Image drawSpectra(const std::vector<VoiceSummary>& voices);

/** Two bars per talker: its early deviation in each report. */
juce::Image drawComparison(const EarlyComparison& comparison);
} // namespace velmartools
