// Host test entry: a private HOME whose ~/.lv2 holds a link to the built LV2 bundle (JUCE's LV2
// hosting only searches the standard folders), a private TMPDIR, and JUCE's message thread.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string dir = "/tmp/velmar-host-XXXXXX";
    if (::mkdtemp(dir.data()) != nullptr)
    {
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("TMPDIR", dir.c_str(), 1);
        ::mkdir((dir + "/.lv2").c_str(), 0755);
        [[maybe_unused]] int linked = ::symlink(VELMAR_LV2_BUNDLE, (dir + "/.lv2/Velmar.lv2").c_str());
    }
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
