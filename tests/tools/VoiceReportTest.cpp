// The render report's voice summary: the name it gives is text a person can read, whatever bytes
// the slot held.
#include "render/VoiceReport.h"
#include "support/EngineAccess.h"

#include <gtest/gtest.h>

TEST(VoiceReport, ATornNameIsReportedRepaired)
{
    // A name read while the slot is renamed can end in half a character.
    velmar::VelmarProcessor processor;
    char torn[velmar::kNameBytes] = {};
    const std::string bytes = "\xe0" + std::string(46, 'X');
    bytes.copy(torn, bytes.size());
    engineOf(processor).profiles[0].name.write(torn);
    const auto voice = velmartools::summariseVoice(processor.view(), 0, 48000.0);
    EXPECT_EQ(voice.name, "?" + juce::String::repeatedString("X", 46));
}
