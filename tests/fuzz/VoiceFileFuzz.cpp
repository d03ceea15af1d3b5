// Arbitrary bytes into the voice library's file reader alone: the strict state reader, the saved
// state's voice reader and the library's checks. Nothing may crash, hang or trip a sanitizer; a
// voice that is accepted is sound, and written again it reads back as the same voice.
#include "library/VoiceLibrary.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
bool sameVoice(const velmar::KeptVoice& a, const velmar::KeptVoice& b)
{
    return std::strcmp(a.voice.name, b.voice.name) == 0 && a.voice.n == b.voice.n
           && a.voice.logPitch == b.voice.logPitch && a.sampleRate == b.sampleRate && a.keptAt == b.keptAt
           && a.updatedAt == b.updatedAt;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > velmar::VoiceLibrary::kMaxFileBytes)
        return 0; // the library never reads more
    std::string problem;
    const auto kept = velmar::readVoiceFile(std::string_view(reinterpret_cast<const char*>(data), size), problem);
    if (!kept)
    {
        if (problem.empty())
            __builtin_trap(); // every refusal says why
        return 0;
    }
    if (kept->voice.name[velmar::kNameBytes - 1] != 0 || kept->voice.n < 1 || !std::isfinite(kept->sampleRate)
        || !velmar::VoiceLibrary::isPersonalName(juce::String::fromUTF8(kept->voice.name)))
        __builtin_trap();
    const auto again = velmar::readVoiceFile(velmar::voiceFileText(*kept), problem);
    if (!again || !sameVoice(*kept, *again))
        __builtin_trap();
    return 0;
}
