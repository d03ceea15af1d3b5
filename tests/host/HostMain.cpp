// Host test entry: a private HOME whose ~/.lv2 holds a link to the built LV2 bundle (JUCE's LV2
// hosting only searches the standard folders), a private TMPDIR, and JUCE's message thread.
#include "Hosting.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    host::usePrivateHome(VELMAR_LV2_BUNDLE);
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
