// velmar-render's work: load the inputs, run them through a VelmarProcessor (behind the built-in
// automixer when there are microphones), and write every requested output.
#pragma once

#include "render/RenderOptions.h"

namespace velmartools
{
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitDamaged = 3; // rendered, but an input was cut short, partly undecodable or held NaN samples

/** Runs a render; errors go to stderr as one line. Needs a JUCE GUI initialiser in scope and,
    for automix mode, a private TMPDIR set before the first channel-table access. */
int render(const RenderOptions& options);
} // namespace velmartools
