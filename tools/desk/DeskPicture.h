// velmar-desk: the desk picture. Each microphone goes through a QM Automix instance of its own,
// the instances' outputs meet on a bus with Velmar on it, all in one process as in a DAW; at the
// end the Automix windows and Velmar's window are drawn side by side into one PNG.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace velmartools
{
struct DeskMic
{
    juce::String name; ///< the track's name, which the Automix instance publishes
    juce::File file;
};

struct DeskOptions
{
    std::vector<DeskMic> mics;
    juce::File picture;
    double seconds = 0.0; ///< how much of the microphones to play before drawing; 0: all of it
    int blockSize = 512;
    bool help = false;
};

/** False with a one-line reason for arguments that do not describe a desk. */
bool parseDeskArguments(const juce::StringArray& args, DeskOptions& options, juce::String& error);

juce::String deskUsage();

/** The windows laid out as one picture: the Automix windows in a column of rows of two, Velmar's
    window to their right, on the panel background. */
juce::Image composeDesk(const std::vector<juce::Image>& automixWindows, const juce::Image& velmarWindow);

/** Plays the desk and writes the picture; an exit status. Needs the GUI initialised and a
    channel table of this process's own. */
int renderDesk(const DeskOptions& options);
} // namespace velmartools
