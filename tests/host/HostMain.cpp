// Host test entry: a private HOME whose ~/.lv2 holds links to the built LV2 bundles (JUCE's LV2
// hosting only searches the standard folders), a private TMPDIR, and JUCE's message thread.
#include "Hosting.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
#ifdef AUTOMIX_LV2_BUNDLE
    host::usePrivateHome(VELMAR_LV2_BUNDLE, {VELMAR_MONO_LV2_BUNDLE, AUTOMIX_LV2_BUNDLE});
#else
    host::usePrivateHome(VELMAR_LV2_BUNDLE, {VELMAR_MONO_LV2_BUNDLE});
#endif
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
