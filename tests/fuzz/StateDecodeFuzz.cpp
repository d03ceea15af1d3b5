// Arbitrary bytes into the state decoder alone, with no processor: parameters, voices and name
// lists. Nothing may crash, hang or trip a sanitizer, and what is accepted stays within bounds.
#include "StateFormat.h"

#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return 0;
    if (const auto decoded = velmar::decodeState(data, static_cast<int>(size)))
    {
        if (decoded->voices.size() > static_cast<std::size_t>(velmar::kMaxSavedVoices)
            || decoded->eqOffNames.size() > velmar::kMaxListedNames || decoded->eqOnNames.size() > velmar::kMaxListedNames)
            __builtin_trap();
        for (const auto& voice : decoded->voices)
            if (voice.name[velmar::kNameBytes - 1] != 0)
                __builtin_trap();
    }
    return 0;
}
