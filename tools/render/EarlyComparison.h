// velmar-render --compare: each talker's early deviation in two reports side by side (the demo's
// second episode without and with the voice library), as lines, JSON and a bar chart.
#pragma once

#include "render/RenderOptions.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace velmartools
{
struct ComparedTalker
{
    juce::String name;
    double deviationDb[RenderOptions::kComparedReports] = {};
    bool fromLibrary[RenderOptions::kComparedReports] = {};
};

struct EarlyComparison
{
    double earlySeconds = 0.0;
    juce::String labels[RenderOptions::kComparedReports];
    std::vector<ComparedTalker> talkers; // in the first report's order, those measured in both
};

/** Reads the two reports of the options; false with a one-line reason when one cannot be read,
    was made without --early, or they measured different spans or share no measured talker. */
bool readComparison(const RenderOptions& options, EarlyComparison& comparison, juce::String& error);

juce::String comparisonJson(const EarlyComparison& comparison);

/** A heading and one line per talker with both figures. */
juce::String comparisonText(const EarlyComparison& comparison);

/** Runs --compare: prints the lines and writes --report and --picture. Needs a JUCE GUI
    initialiser in scope for the picture. */
int compareReports(const RenderOptions& options);
} // namespace velmartools
