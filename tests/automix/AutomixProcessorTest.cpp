// QM Automix's processor on its own: what it publishes, its names, its saved state, and what it
// does with hostile files, bad samples and a full table. Each case runs in its own process with
// its own TMPDIR, so each sees the first mapping of the shared files.
#include "automix/AutomixProcessor.h"
#include "qm/ChannelTableWriter.h"
#include "qm/Utf8.h"

#include "support/AllocationCounter.h"
#include "support/HostLayoutCheck.h"
#include "support/SharedFiles.h"
#include "support/Signals.h"
#include "support/WrappedText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using automix::AutomixProcessor;
using namespace testsupport;

// Both values go to every prepareToPlay here. The tests' signals need not be whole blocks: 9000
// samples are 35 blocks of 256 and a last one of 40, so shorter blocks than the prepared size get
// exercised too.
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// Takes the value in the parameter's own units and normalises it, because setValueNotifyingHost
// expects 0 to 1: choice 2 of 0 to 3 goes in as 2/3. The id must exist, since getParameter returns
// null for an unknown one.
void setParameter(AutomixProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters().getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

/** Runs a mono signal through the processor block by block and returns the output. */
std::vector<float> run(AutomixProcessor& p, const std::vector<float>& signal)
{
    std::vector<float> out(signal.size());
    juce::AudioBuffer<float> buffer(1, kBlock);
    juce::MidiBuffer midi;
    for (size_t at = 0; at < signal.size(); at += kBlock)
    {
        const int n = static_cast<int>(std::min<size_t>(kBlock, signal.size() - at));
        // The last block may be short. The final argument keeps the buffer's storage when it
        // shrinks, so only the length the processor sees changes.
        buffer.setSize(1, n, false, false, true);
        std::memcpy(buffer.getWritePointer(0), signal.data() + at, sizeof(float) * static_cast<size_t>(n));
        p.processBlock(buffer, midi);
        // processBlock works in place, so the output is read from the buffer that held the input.
        std::memcpy(out.data() + at, buffer.getReadPointer(0), sizeof(float) * static_cast<size_t>(n));
    }
    return out;
}

/** QM Automix's exchange file for this test's table: in the private runtime folder TestMain sets. */
std::string exchangePath()
{
    const auto place = automix::exchangePlace();
    return place.folder + "/" + place.name;
}

// Reads the shared table itself, not the processor's own idea of its name. The channel must be a
// real index, not the -1 of an instance that holds none.
std::string tableName(int channel)
{
    return qm::nameText(qm::writableChannelTable()->name[channel]).toStdString();
}

// For well-formed XML only: parseXML returns null otherwise, and the result is dereferenced.
// Broken text goes through wrapText instead.
juce::MemoryBlock stateOf(const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(xml), block);
    return block;
}

// Hosts store automation and sessions against these ids and ranges, so an edit to the list is a
// compatibility change, not just a test update. The order of the choices counts as well: a saved
// index 2 means C only while C stays third.
TEST(AutomixProcessor, ParametersAndHostAnswersAreTheOnesPromised)
{
    using testsupport::ExpectedParameter;
    automix::AutomixProcessor p;
    testsupport::expectHostLayout(p, {
        {"group", "Group", ExpectedParameter::choice, 0, 3, 1, 1, 0, "", {"A", "B", "C", "D"}},
        {"mode", "Mode", ExpectedParameter::choice, 0, 1, 1, 1, 0, "", {"Automix", "Publish"}},
        {"weight", "Weight", ExpectedParameter::number, -12, 12, 0.1f, 1, 0, "dB", {}},
        {"eqOff", "EQ off by default", ExpectedParameter::toggle, 0, 1, 1, 1, 0, "", {}},
    });
    testsupport::expectSharedHostAnswers(p, "QM Automix");
}

TEST(AutomixProcessor, PublishModeLeavesTheAudioBitIdenticalAndPublishesTheChannel)
{
    AutomixProcessor p;
    p.prepareToPlay(kRate, kBlock);
    setParameter(p, automix::params::id(automix::params::mode), 1.0f);
    setParameter(p, automix::params::id(automix::params::group), 2.0f); // C
    setParameter(p, automix::params::id(automix::params::eqOff), 1.0f);
    p.setTalkerName("Ana");
    const auto signal = testsignals::noise(0.3f, 9000, 3);
    // An exact comparison with no tolerance: even a gain of 1 applied with rounding would fail.
    EXPECT_EQ(run(p, signal), signal);

    // Stops the test here if another channel was taken, as the checks below read index 0 of the
    // table.
    ASSERT_EQ(p.channel(), 0);
    const auto& table = *qm::writableChannelTable();
    // Groups are stored one higher than the choice index, so C, index 2, becomes 3. Zero is left
    // to mean that the channel is in no group.
    EXPECT_EQ(table.group[0], 3);
    // One level word carries both the EQ flag and the gain, so each is taken out with its own
    // helper.
    EXPECT_TRUE(qm::eqOffByDefault(table.level[0]));
    EXPECT_EQ(qm::gainBits(table.level[0]), qm::ChannelTable::kFullScaleGain); // alone: the whole share
    EXPECT_TRUE(qm::heartbeatAlive(table.heartbeat[0], juce::Time::getMillisecondCounter()));
    EXPECT_EQ(tableName(0), "Ana");
    EXPECT_TRUE(p.problem().isEmpty());
}

TEST(AutomixProcessor, TheNameIsTheTypedOneElseTheTracksElseMicN)
{
    const juce::String longName = juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"), 40); // 80 bytes
    // In the C1 case the literal is split after \x9b because a hex escape takes every hex digit
    // that follows, and the 1 would become part of it.
    struct Case
    {
        juce::String typed, track;
        std::string published;
    };
    // A long name is cut at a character boundary: 23 whole two-byte characters, 46 bytes. Control
    // characters (line feeds, tabs, a terminal's escapes, C1 controls) never reach the table.
    for (const auto& c : {Case{"Ana", "Ben", "Ana"}, Case{"", "Ben", "Ben"}, Case{"  ", "", "Mic 1"},
                          Case{"", longName, longName.substring(0, 23).toStdString()},
                          Case{"An\na\x1b[2J", "", "Ana[2J"}, Case{"", "\tBen\r\n", "Ben"},
                          Case{"", juce::String::fromUTF8("Cy\xc2\x9b" "1m"), "Cy1m"}, Case{"\n\x07", "", "Mic 1"}})
    {
        // A new processor for each case. The one before is destroyed at the end of its pass and
        // gives its channel back, which is why the fallback name is Mic 1 each time.
        AutomixProcessor p;
        p.prepareToPlay(kRate, kBlock);
        p.setTalkerName(c.typed);
        juce::AudioProcessor::TrackProperties properties;
        properties.name = c.track;
        p.updateTrackProperties(properties);
        run(p, std::vector<float>(kBlock, 0.0f));
        const auto published = tableName(p.channel());
        EXPECT_EQ(published, c.published) << c.typed;
        // tableName decodes through qm::nameText, which could hide a stray byte. Other programs
        // read the raw bytes, so those must match as well.
        EXPECT_EQ(std::string(qm::writableChannelTable()->name[p.channel()]), published) << "the table's own bytes";
        EXPECT_EQ(p.publishedName().toStdString(), published);
    }
}

TEST(AutomixProcessor, StateRoundTripsAndAnythingMalformedChangesNothing)
{
    AutomixProcessor saved;
    // All three values differ from the default of 0, so the checks after loading can't pass on a
    // processor that ignored the state.
    setParameter(saved, automix::params::id(automix::params::group), 3.0f);
    setParameter(saved, automix::params::id(automix::params::mode), 1.0f);
    setParameter(saved, automix::params::id(automix::params::weight), -4.5f);
    saved.setTalkerName(juce::String::fromUTF8("Zo\xc3\xab"));
    juce::MemoryBlock state;
    saved.getStateInformation(state);

    AutomixProcessor loaded;
    loaded.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const auto& parameters = loaded.parameters();
    EXPECT_EQ(parameters.getRawParameterValue(automix::params::id(automix::params::group))->load(), 3.0f);
    EXPECT_EQ(parameters.getRawParameterValue(automix::params::id(automix::params::mode))->load(), 1.0f);
    EXPECT_FLOAT_EQ(parameters.getRawParameterValue(automix::params::id(automix::params::weight))->load(), -4.5f);
    EXPECT_EQ(loaded.talkerName(), juce::String::fromUTF8("Zo\xc3\xab"));

    // Loads a block into a fresh processor whose weight is 0 and whose name is Kept. A refused
    // block must leave both as they are, so a weight of 3 or 5 or a new name shows that part of it
    // got through.
    const auto weightAfter = [](const juce::MemoryBlock& block) {
        AutomixProcessor p;
        p.setTalkerName("Kept");
        p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        return std::make_pair(p.parameters().getRawParameterValue(automix::params::id(automix::params::weight))->load(), p.talkerName());
    };
    // Cuts off the end of the document while its beginning stays intact.
    juce::MemoryBlock truncated(state.getData(), state.getSize() - 12);
    juce::MemoryBlock badUtf8 = stateOf("<QMAutomix name=\"x\"/>");
    // JUCE's binary form starts with 8 bytes, a magic number and the text length, so this lands 18
    // bytes into the text. The byte 0xff occurs nowhere in valid UTF-8.
    static_cast<char*>(badUtf8.getData())[8 + 18] = static_cast<char>(0xff);
    // The unclosed case holds a complete PARAM before the break, so a reader that applies values
    // as it goes would be caught. The deep nesting would exhaust the stack of a parser that
    // recurses once per element.
    for (const auto& [what, block] : std::vector<std::pair<const char*, juce::MemoryBlock>>{
             {"empty", juce::MemoryBlock()},
             {"garbage", juce::MemoryBlock("not a state at all", 18)},
             {"truncated", truncated},
             {"another plug-in's root", stateOf("<QMVelmar name=\"Evil\"><PARAM id=\"weight\" value=\"3\"/></QMVelmar>")},
             {"malformed UTF-8", badUtf8},
             {"nested 40,000 deep", testsupport::wrapText("<QMAutomix name=\"x\">" + juce::String::repeatedString("<a>", 40000).toStdString())},
             {"unclosed", testsupport::wrapText("<QMAutomix name=\"x\"><PARAM id=\"weight\" value=\"5\"/>")},
         })
    {
        const auto [weight, name] = weightAfter(block);
        EXPECT_EQ(weight, 0.0f) << what;
        EXPECT_EQ(name, "Kept") << what;
    }
    // Numbers no reader should trust: non-finite values keep the parameter, huge ones clamp.
    const auto [nanWeight, nanName] = weightAfter(stateOf("<QMAutomix name=\"N\"><PARAM id=\"weight\" value=\"nan\"/></QMAutomix>"));
    EXPECT_EQ(nanWeight, 0.0f);
    // The state as a whole was accepted: only the unusable number was skipped.
    EXPECT_EQ(nanName, "N");
    const auto [hugeWeight, hugeName] = weightAfter(stateOf(
        "<QMAutomix><PARAM id=\"weight\" value=\"1234567890123456789012345678901234567890\"/></QMAutomix>"));
    EXPECT_EQ(hugeWeight, 12.0f);
    // An accepted state without a name clears the old one, unlike a refused state, which would
    // leave Kept.
    EXPECT_EQ(hugeName, "");
    // Only PARAM elements are parameters; references in the name are resolved.
    const auto [foreignWeight, foreignName] = weightAfter(testsupport::wrapText("<QMAutomix name=\"a&#38;b\"><X id=\"weight\" value=\"5\"/></QMAutomix>"));
    EXPECT_EQ(foreignWeight, 0.0f);
    EXPECT_EQ(foreignName, "a&b");
}

TEST(AutomixProcessor, OnlyAnInstanceTheHostPreparesTakesAChannel)
{
    // Constructed first on purpose: if construction alone took a channel, this one would hold 0
    // and the played one would get 1.
    AutomixProcessor lookedAt; // as a scanner or a host's plug-in list makes one
    AutomixProcessor played;
    played.prepareToPlay(kRate, kBlock);
    EXPECT_EQ(lookedAt.channel(), -1);
    EXPECT_TRUE(lookedAt.problem().contains("until the host starts audio")) << lookedAt.problem();
    EXPECT_EQ(played.channel(), 0);
}

TEST(AutomixProcessor, AReleasedInstanceGivesItsChannelBackAndTakesNoneUntilPreparedAgain)
{
    AutomixProcessor p;
    p.prepareToPlay(kRate, kBlock);
    run(p, testsignals::noise(0.2f, 4 * kBlock, 3));
    ASSERT_EQ(p.channel(), 0);
    ASSERT_EQ(qm::writableChannelTable()->group[0], 1);

    p.releaseResources();
    // Called by hand in place of the timer, so the test need not wait for it.
    p.housekeeping(); // the timer must not take it again
    EXPECT_EQ(p.channel(), -1);
    EXPECT_EQ(qm::writableChannelTable()->group[0], 0);
    EXPECT_EQ(automix::sharedExchange()->claim[0], 0u);
    // What the window shows: no channel, no share, and why.
    EXPECT_TRUE(p.problem().contains("until the host starts audio")) << p.problem();
    EXPECT_TRUE(p.groupMembers().empty());

    // Takes the lowest free channel, which is 0 again only if the release really cleared it. The
    // first instance then has to settle for 1.
    AutomixProcessor other;
    other.prepareToPlay(kRate, kBlock);
    EXPECT_EQ(other.channel(), 0);
    p.prepareToPlay(kRate, kBlock);
    EXPECT_EQ(p.channel(), 1);
}

TEST(AutomixProcessor, AFullTablePassesTheAudioAndSaysWhy)
{
    qm::ChannelTableWriter other;
    // Fills the table as a foreign automixer would, with a group and a fresh heartbeat but no
    // claim in the exchange. The heartbeat alone must keep these channels from being taken.
    for (int c = 0; c < qm::ChannelTable::kChannels; ++c)
        other.setChannel(c, 1, 0.1f, "Other desk", juce::Time::getMillisecondCounter());
    AutomixProcessor p;
    p.prepareToPlay(kRate, kBlock);
    const auto signal = testsignals::talker(150.0, 600.0, 1700.0, 0.3f, 6000, kRate);
    // The mode is still the default Automix here, yet without a channel no gain may be applied.
    EXPECT_EQ(run(p, signal), signal);
    EXPECT_EQ(p.channel(), -1);
    EXPECT_TRUE(p.problem().contains("all 64 channels")) << p.problem();
    EXPECT_EQ(tableName(0), "Other desk");
}

TEST(AutomixProcessor, AnExchangeFileOthersCanWriteIsRefusedAndTheAudioPasses)
{
    // Has to come before the processor first maps the file. The size is the accepted one, so only
    // the permissions can cause the refusal, and the non-zero filling would reveal any clearing.
    writeFile(exchangePath(), std::vector<unsigned char>(768, 0xab));
    // Set explicitly because the umask can strip the group's write bit when a file is created.
    ASSERT_EQ(::chmod(exchangePath().c_str(), 0664), 0);
    AutomixProcessor p;
    p.prepareToPlay(kRate, kBlock);
    const auto signal = testsignals::noise(0.2f, 3000, 5);
    EXPECT_EQ(run(p, signal), signal);
    EXPECT_EQ(p.channel(), -1);
    EXPECT_TRUE(p.problem().contains("exchange file")) << p.problem();
    EXPECT_TRUE(p.problem().contains("written by group or others")) << p.problem();
    EXPECT_EQ(readFile(exchangePath()), std::vector<unsigned char>(768, 0xab));
}

TEST(AutomixProcessor, AnExchangeFileOfTheWrongSizeIsReplacedByAZeroOne)
{
    writeFile(exchangePath(), std::vector<unsigned char>(100, 0xab));
    AutomixProcessor p;
    p.prepareToPlay(kRate, kBlock);
    EXPECT_EQ(p.channel(), 0);
    // The claim on channel 0 is already in the file by now, so its size is compared and not its
    // content.
    EXPECT_EQ(readFile(exchangePath()).size(), 768u);
}

TEST(AutomixProcessor, AnotherUsersExchangeFileIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    // Right size and all zero, so the owner is the only thing left to object to. Root can open the
    // file whoever owns it, so the refusal must come from an ownership check.
    writeFile(exchangePath(), std::vector<unsigned char>(768, 0));
    ASSERT_EQ(::chown(exchangePath().c_str(), kNobody, kNobody), 0);
    AutomixProcessor p;
    p.prepareToPlay(kRate, kBlock);
    EXPECT_EQ(p.channel(), -1);
    EXPECT_TRUE(p.problem().contains("belongs to another user")) << p.problem();
}

TEST(AutomixProcessor, NonFiniteSamplesNeverPoisonTheShareOrTheTable)
{
    AutomixProcessor p;
    p.prepareToPlay(kRate, kBlock);
    auto signal = testsignals::noise(0.2f, 4 * kBlock, 9);
    // Sample 10 falls in the first block and sample 300 in the second, so each bad value arrives
    // in a block of its own.
    signal[10] = std::numeric_limits<float>::quiet_NaN();
    signal[300] = std::numeric_limits<float>::infinity();
    run(p, signal);
    // The same instance goes on with clean input. A NaN kept in any running level would persist
    // and show up in this output or in the share.
    const auto after = run(p, testsignals::noise(0.2f, 8 * kBlock, 11));
    EXPECT_TRUE(std::isfinite(p.share()));
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float x) { return std::isfinite(x); }));
    EXPECT_EQ(qm::gainBits(qm::writableChannelTable()->level[0]), qm::ChannelTable::kFullScaleGain);
}

TEST(AutomixProcessor, ProcessingNeverAllocates)
{
    if (!AllocationCounter::available())
        GTEST_SKIP() << "the sanitizer owns malloc";
    // Puts a second member in group 1, the processor's default group, so the measured blocks have
    // another channel to take into account.
    qm::ChannelTableWriter().setChannel(7, 1, 0.5f, "Other mic", juce::Time::getMillisecondCounter());
    AutomixProcessor p;
    p.prepareToPlay(kRate, kBlock);
    juce::AudioBuffer<float> buffer(1, kBlock);
    juce::MidiBuffer midi;
    const auto signal = testsignals::talker(140.0, 600.0, 1700.0, 0.3f, kBlock * 40, kRate);
    HeapUse use;
    for (int b = 0; b < 40; ++b)
    {
        std::memcpy(buffer.getWritePointer(0), signal.data() + b * kBlock, sizeof(float) * kBlock);
        // The rename and the mode change happen before the counter exists, so only what
        // processBlock does with them is counted.
        if (b == 20)
            p.setTalkerName("Renamed"); // a name handed over mid-run
        if (b == 30)
            setParameter(p, automix::params::id(automix::params::mode), 1.0f);
        AllocationCounter counter;
        p.processBlock(buffer, midi);
        use += counter.use();
    }
    EXPECT_EQ(use.allocations, 0u);
    // Frees count too: letting go of the old name on the audio thread would be as unwelcome as
    // allocating the new one.
    EXPECT_EQ(use.frees, 0u);
    // Proves that the new name was really picked up during the counted blocks.
    EXPECT_EQ(tableName(0), "Renamed");
}
} // namespace
