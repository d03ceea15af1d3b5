// The tool tests' fixture: a fresh, empty work folder, names in it, and short talkers written
// into it.
#pragma once

#include "render/AudioFiles.h"
#include "support/Signals.h"
#include "tools/ToolRun.h"

#include <gtest/gtest.h>

namespace tooltest
{
class WorkFolderTest : public ::testing::Test
{
protected:
    static constexpr double kTalkerRate = 48000.0;

    void SetUp() override
    {
        work = workFolder();
        work.deleteRecursively();
        work.createDirectory();
    }

    juce::File file(const char* name) const { return work.getChildFile(name); }
    std::string path(const char* name) const { return file(name).getFullPathName().toStdString(); }

    /** A talker at the pitch, as a 16-bit file of the format its name's extension gives. */
    void writeTalker(const char* name, double f0, std::uint32_t seed, double seconds = 2.0) const
    {
        const auto voice = testsignals::talker(f0, 600.0, 2400.0, 0.3f, static_cast<int>(seconds * kTalkerRate),
                                               kTalkerRate, seed);
        juce::AudioBuffer<float> audio(1, static_cast<int>(voice.size()));
        audio.copyFrom(0, 0, voice.data(), audio.getNumSamples());
        juce::String error;
        ASSERT_TRUE(velmartools::writeAudio(file(name), audio, kTalkerRate, velmartools::SampleDepth::int16, error))
            << error;
    }

    juce::File work;
};
} // namespace tooltest
