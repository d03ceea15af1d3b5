// The saved state's document, decoded without a processor: bytes to the parameter tree, the
// learned voices and the per-voice EQ lists, with the checks that keep a crafted project from
// hanging the parser or flooding the engine; and the one writer and reader of a voice's
// attributes, which the voice library's files share.
#pragma once

#include "engine/VoiceRecords.h"
#include "qm/StateReader.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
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
constexpr int kMinFramesToSave = 20; // a voice learned for less than about a second is neither saved nor kept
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

/** A band power this small is written as -200 dB rather than as minus infinity. */
constexpr float kSilentBandPower = 1e-20f;

/** A voice's band powers as its "s" attribute: dB with two decimals, separated by single spaces. */
template <typename Powers>
juce::String spectrumText(const Powers& powers)
{
    juce::String text;
    for (int b = 0; b < kNumBands; ++b)
    {
        if (b > 0)
            text << ' ';
        const float power = powers[static_cast<std::size_t>(b)];
        text << juce::String(10.0 * std::log10(static_cast<double>(power + kSilentBandPower)), 2);
    }
    return text;
}

/** Sets a voice's attributes (name, n, f0, s) on an element: the one writer of a voice, for the
    saved state and for the voice library. `spectrum` is spectrumText()'s. */
void writeVoiceAttributes(juce::ValueTree& element, const juce::String& name, int frames, float logPitch,
                          const juce::String& spectrum);

/** How much of a voice's name is read, terminator included. The saved state reads with a byte
    limit of 47 (at most 46 bytes of whole characters), as it always has; the voice library keeps
    every name a channel can carry (47 bytes). */
constexpr std::size_t kStateNameLimit = kNameBytes - 1;
constexpr std::size_t kChannelNameLimit = kNameBytes;

/** A voice from its attributes, the one reader for the saved state and the voice library: the
    name cut at a character boundary within the limit, missing attributes read as empty or 0.
    Nothing when the spectrum has fewer than kNumBands values or a number is not finite. */
std::optional<SavedVoice> readVoice(const qm::StateAttributes& attributes, std::size_t nameByteLimit);

/** Decodes JUCE's binary XML wrapper around a "QMVelmar" document (root compared ignoring case)
    with our own reader. Nothing when the bytes are not a well-formed state document. */
std::optional<DecodedState> decodeState(const void* data, int sizeInBytes);
} // namespace velmar
