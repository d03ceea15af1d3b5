// Sets a peer's parameters by name through JUCE's hosted parameter list, says what took, and
// checks the resulting response with sines against the cookbook curve it was asked for.
#pragma once

#include "PeerLayouts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace peers
{
struct SettingResult
{
    Setting setting;
    bool found = false;
    juce::String readBack; // the parameter's own text after setting
    bool took = false;     // the read-back value is the one asked for
};

/** Sets each setting; a name the plug-in does not list, or a value it clamps or does not know,
    is reported, never fatal. */
std::vector<SettingResult> applySettings(juce::AudioPluginInstance& plugin, const std::vector<Setting>& settings);

/** Lines for the report: how many took, which did not and why, which bands the peer has no room
    for. */
juce::StringArray describeSettings(const Peer& peer, const std::vector<SettingResult>& results);

/** One line: the gain the plug-in applies at each of Velmar's band frequencies, measured with
    sines, beside the cookbook cascade of the bands the peer carries. */
juce::String describeResponse(juce::AudioPluginInstance& plugin, const Peer& peer, double sampleRate);
} // namespace peers
