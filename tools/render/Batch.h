// velmar-render --out-dir: many files, each rendered on its own by a child velmar-render, a few at
// a time, under one progress bar.
#pragma once

#include "render/RenderOptions.h"

namespace velmartools
{
/** Where each input of a batch goes: DIR/<its name>, with .flac for the formats the renderer
    cannot write (MP3, Ogg Vorbis). Folders given as inputs stand for the audio files in them. */
struct BatchFile
{
    juce::File input, output;
};

/** The batch's files in the order given (a folder's sorted by name). False with a one-line reason
    when an input is missing, two inputs would write the same output or an output would replace
    an input. */
bool planBatch(const RenderOptions& options, std::vector<BatchFile>& files, juce::String& error);

/** Renders every file of a batch; a file that fails is reported, leaves nothing behind and the
    others go on. 0 when all succeeded, 1 when any failed, 2 for a batch that cannot start.
    The program is this tool's own binary, run once per file. */
int renderBatch(const RenderOptions& options, const juce::File& program);
} // namespace velmartools
