// Any text inside JUCE's binary state wrapper, well-formed or not, as a host would hand it back.
#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace testsupport
{
inline juce::MemoryBlock wrapText(const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(0x21324356); // "VC2!"
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return block;
}
} // namespace testsupport
