// Test entry: one JUCE initialiser for the run, and a private TMPDIR, runtime folder and HOME so no
// test sees the user's channel table, QM Automix's exchange file or the UI setting, or leaves files
// behind in them.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace
{
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

void usePrivateFolders()
{
    std::string dir = "/tmp/velmar-test-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr)
        return;
    ::setenv("TMPDIR", dir.c_str(), 1);
    const std::string runtime = dir + "/run"; // apart from the table's folder, as on a desktop
    ::mkdir(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The voice library too: no test may read or change the user's kept voices.
    const std::string data = dir + "/data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    if (std::getenv("VELMAR_KEEP_HOME") == nullptr)
        ::setenv("HOME", dir.c_str(), 1);
}
} // namespace

int main(int argc, char** argv)
{
    usePrivateFolders();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment);
    return RUN_ALL_TESTS();
}
