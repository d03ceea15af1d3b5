// The saved state's document, decoded without a processor: bytes to the parameter tree, the
// learned voices and the per-voice EQ lists, with the checks that keep a crafted project from
// hanging the parser or flooding the engine.
#pragma once

#include "engine/VoiceRecords.h"
#include "qm/StateReader.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmar
{
/** The element and attribute names of the state document. */
namespace stateIds
{
// <QMVelmar eqOff=".." eqOn=".."> with one <PARAM id=".." value=".."/> per parameter,
inline const juce::Identifier root{"QMVelmar"}, eqOff{"eqOff"}, eqOn{"eqOn"};
inline const juce::Identifier parameter{qm::parameterNames::element}, id{qm::parameterNames::id},
    value{qm::parameterNames::value};
// and <voices> with one <voice name=".." n=".." f0=".." s=".."/> per learned voice.
inline const juce::Identifier voices{"voices"}, voice{"voice"};
inline const juce::Identifier name{"name"}, frames{"n"}, pitch{"f0"}, spectrum{"s"};
} // namespace stateIds

// A state of ours lists at most one voice per slot plus the carried-forward ones; these bounds
// sit far above any real project and keep the audio thread's restore scan (slots x voices) small.
constexpr int kMaxSavedVoices = 256;
constexpr int kMaxListedNames = 1024;

/** What one state holds. `parameters` is the document's tree without its voices; it keeps the
    "eqOff" and "eqOn" properties, as the live tree does. */
struct DecodedState
{
    juce::ValueTree parameters;
    std::vector<SavedVoice> voices;
    juce::StringArray eqOffNames;
    juce::StringArray eqOnNames;
};

/** Decodes JUCE's binary XML wrapper around a "QMVelmar" document (root compared ignoring case)
    with our own reader. Nothing when the bytes are not a well-formed state document. */
std::optional<DecodedState> decodeState(const void* data, int sizeInBytes);
} // namespace velmar
