// velmar-table: show reads the table without ever creating it, in every state the table can be
// in; simulate scripts parse strictly and play into the table with heartbeats.
#include "table/TableScript.h"
#include "table/TableView.h"
#include "tools/ToolRun.h"

#include "qm/ChannelTableWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pwd.h>
#include <sys/stat.h>

namespace
{
// Tests the velmar-table program from outside and its script code from inside. The show tests
// first bring the shared table into some state from the test process, then run the built tool as a
// child and match its exit status and text; both sides find the same table because the child
// inherits TMPDIR. The simulate test turns this round: the child writes while the test watches its
// own mapping. The TableScript tests start no process: they parse text into events and play those
// into a table in local memory, with the clock passed in.
tooltest::Result show()
{
    return tooltest::run(VELMAR_TABLE_BIN, {"show"});
}

// Matches a fragment, so a test pins only the words it cares about and not the layout around them.
bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

TEST(TableTool, ShowWithoutATableSaysSoAndCreatesNothing)
{
    const auto result = show();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(contains(result.out, "no channel table at ")) << result.out;
    EXPECT_TRUE(contains(result.out, "Velmar treats its bus as one voice")) << result.out;
    // Looks for the folder and not just the file in it, so a tool that made the folder and then
    // stopped would fail here too. This needs a scratch folder in which nothing has created the
    // table yet.
    EXPECT_FALSE(tooltest::scratch().getChildFile("Quillmoor").exists());
}

TEST(TableTool, ShowOnAnEmptyTable)
{
    ASSERT_NE(qm::channelTable(), nullptr); // creates the all-zero table, as a plug-in would
    const auto result = show();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(contains(result.out, "the table is empty")) << result.out;
    EXPECT_TRUE(contains(result.out, "group A: no live channel")) << result.out;
}

TEST(TableTool, ShowListsLiveAndStaleChannelsAndWhoFollowsThem)
{
    qm::ChannelTableWriter writer;
    ASSERT_TRUE(writer.valid());
    // One reading stamps all three channels, so their ages differ by exact amounts. The counter
    // runs from a fixed event, usually system start, and not from the start of the process, so the
    // child can compare these stamps with its own reading.
    const auto now = juce::Time::getMillisecondCounter();
    // The second argument is the group, 1 for A and 2 for B, and the fifth is the heartbeat from
    // which show decides between live and stale.
    writer.setChannel(3, 1, 0.75f, "Alice", now);
    writer.setChannel(12, 2, 0.25f, "Bob", now - 2000, true); // two seconds old, EQ off by default
    writer.setChannel(20, 1, 0.5f, "", now);

    const auto result = show();
    ASSERT_EQ(result.status, 0);
    const juce::StringArray lines = juce::StringArray::fromLines(juce::String(result.out));
    // Finds a row by its first characters. Channel numbers are right-aligned to two places, hence
    // the leading space in " 3  A". Without a match it gives an empty string, so the caller's
    // expectation fails and prints the whole output.
    auto line = [&lines](const char* start) {
        for (const auto& l : lines)
            if (l.startsWith(start))
                return l.toStdString();
        return std::string();
    };
    // The level is a whole number of 65535ths: 0.75 is stored as 49151, which is 0.749996 and
    // reads 0.750 at three decimals.
    EXPECT_TRUE(contains(line(" 3  A"), "0.750")) << result.out;
    EXPECT_TRUE(contains(line(" 3  A"), "live   on   Alice")) << result.out;
    EXPECT_TRUE(contains(line("12  B"), "0.250")) << result.out;
    EXPECT_TRUE(contains(line("12  B"), "stale  off  Bob")) << result.out;
    EXPECT_TRUE(contains(line("20  A"), "(unnamed: #20)")) << result.out;
    // Channels 3 and 20 make the two for A. Bob is the only channel in B, and being stale he does
    // not count, so B has none.
    EXPECT_TRUE(contains(result.out, "group A: 2 live channels: a Velmar set to A follows this automixer"));
    EXPECT_TRUE(contains(result.out, "group B: no live channel")) << result.out;
}

TEST(TableTool, ShowRefusesAFileThatIsNotATable)
{
    const auto folder = tooltest::scratch().getChildFile("Quillmoor");
    folder.createDirectory();
    // Five bytes, so the size alone rules the file out; the size check at the end would show a
    // tool that had grown or rewritten it.
    folder.getChildFile("voices_v1.bin").replaceWithText("short");
    const auto result = show();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "is not 3840 bytes")) << result.err;
    EXPECT_EQ(folder.getChildFile("voices_v1.bin").getSize(), 5); // left alone
}

TEST(TableTool, ShowGivesMalformedNamesRepaired)
{
    // JUCE's one-argument UTF-8 decoder overflows the heap on this name.
    qm::ChannelTableWriter writer;
    ASSERT_TRUE(writer.valid());
    const auto now = juce::Time::getMillisecondCounter();
    // 0xe0 announces a three-byte character, but an X follows. With the 46 X's the name is 47
    // bytes, the longest that a script may give too.
    writer.setChannel(0, 1, 0.5f, ("\xe0" + std::string(46, 'X')).c_str(), now);
    // 0xc3 announces a two-byte character and the name ends there, so the decoder must not read on
    // past the end for the second byte.
    writer.setChannel(1, 1, 0.5f, "Zo\xc3", now);
    const auto result = show();
    ASSERT_EQ(result.status, 0) << result.err;
    // Just the broken byte becomes a question mark and all 46 X's survive. The newline in the
    // expected text proves that nothing follows the name.
    EXPECT_TRUE(contains(result.out, ("live   on   ?" + std::string(46, 'X') + "\n").c_str())) << result.out;
    EXPECT_TRUE(contains(result.out, "live   on   Zo?\n")) << result.out;
}

TEST(TableTool, ShowSaysWhichCheckRefusesTheTableAndWhoseFolderItIs)
{
    // Makes a proper table first, so the folder's mode is the one thing left to refuse.
    ASSERT_NE(qm::channelTable(), nullptr);
    const auto folder = tooltest::scratch().getChildFile("Quillmoor");
    // Set with chmod because, unlike a mode given at creation, it is not reduced by the umask; the
    // message quotes 0777 exactly.
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0777), 0);
    const auto result = show();
    EXPECT_EQ(result.status, 1);
    // The name is looked up, not written in, so the test holds for whichever user runs it.
    const struct passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    const std::string expected = "the folder " + folder.getFullPathName().toStdString()
                                 + " can be written by group or others (owner uid " + std::to_string(::geteuid()) + " ("
                                 + me->pw_name + "), mode 0777)";
    EXPECT_TRUE(contains(result.err, expected.c_str())) << result.err;
    EXPECT_TRUE(contains(result.err, "treats its bus as one voice")) << result.err;
    // The suggested command takes away only the write bits complained of: 0777 would become 0755.
    EXPECT_TRUE(contains(result.err, ("to fix it, run: chmod go-w '" + folder.getFullPathName().toStdString() + "'").c_str()))
        << result.err;
}

TEST(TableTool, ShowSaysWhoseFolderItIsAndWhatToDoWhenAnotherUserMadeIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    const auto folder = tooltest::scratch().getChildFile("Quillmoor");
    ASSERT_TRUE(folder.createDirectory());
    // Root could still read this folder, so the refusal has to come from a check of the owner and
    // not from a failed open. The expected text also needs uid 65534 to be called nobody on this
    // system.
    ASSERT_EQ(::chown(folder.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    const auto result = show();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "belongs to another user (owner uid 65534 (nobody)")) << result.err;
    EXPECT_TRUE(contains(result.err, "to fix it, ask nobody (or root) to remove")) << result.err;
    EXPECT_TRUE(contains(result.err, "one TMPDIR of your own")) << result.err;
}

TEST(TableTool, ShowPrintsNoControlCharacterFromANameOrAPath)
{
    // Names that would clear the screen, set the terminal's title and forge a line of the table.
    qm::ChannelTableWriter writer;
    ASSERT_TRUE(writer.valid());
    const auto now = juce::Time::getMillisecondCounter();
    const char clears[] = "\x1b[2J\x1b[HAna";
    // The literal is split after \x07 because a hex escape takes every hex digit that follows, and
    // the B of Ben is one. The split before "31m" below has the same reason.
    const char titles[] = "\x1b]0;owned\x07" "Ben";
    // After the newline comes text laid out like a row for channel 63, which would pass for a real
    // channel if the newline were printed.
    const char forges[] = "Cy\n63  D     1.000       0  live   on   Forged";
    // The bytes c2 9b are U+009B, the single-character form of ESC [, so filtering bytes below
    // 0x20 would not catch it.
    const char c1[] = "Dee\xc2\x9b" "31m";
    int channel = 0;
    for (const char* name : {clears, titles, forges, c1})
    {
        // Sets the channel live with an empty name, then overwrites the name bytes directly. The
        // index moves on only in the second statement, so both work on the same channel.
        writer.setChannel(channel, 1, 0.5f, "", now);
        qm::storeNameBytes(writer.get()->name[channel++], name, std::strlen(name)); // raw, as another writer may
    }
    const auto result = show();
    ASSERT_EQ(result.status, 0) << result.err;
    // The cast matters where char is signed: bytes of 0x80 and above would be negative there and
    // count as control bytes.
    for (const char c : result.out)
        ASSERT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "a control byte " << static_cast<int>(c);
    // Both bytes of this character are above 0x20 and pass the loop, so it needs its own search.
    EXPECT_FALSE(contains(result.out, "\xc2\x9b"));
    EXPECT_FALSE(contains(result.out, "\n63  D")) << result.out;
    // Only the control characters are dropped; the printable rest of each sequence stays visible
    // as plain text.
    EXPECT_TRUE(contains(result.out, "[2J[HAna\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "]0;ownedBen\n")) << result.out;
    EXPECT_TRUE(contains(result.out, "Dee31m\n")) << result.out;
}

TEST(TableTool, SimulatePlaysAScriptIntoTheTableThenTakesItsChannelsOut)
{
    const auto script = tooltest::workFolder().getChildFile("scene.txt");
    script.replaceWithText("# two talkers\n0 set 0 A Alice 0.9\n0 set 1 A \"Bob Stone\" 0.1 eqoff\n"
                           "0.2 gain 0 0.3\n1.5 end\n");
    // Mapped first, so the simulator finds the file in place and maps the same one.
    const qm::ChannelTable* table = qm::channelTable();
    ASSERT_NE(table, nullptr);
    const auto outFile = tooltest::scratch().getChildFile("simulate.out");
    const auto errFile = tooltest::scratch().getChildFile("simulate.err");
    // start() returns without waiting, unlike run(), so the table can be watched while the script
    // plays.
    const pid_t pid = tooltest::start(VELMAR_TABLE_BIN, {"simulate", script.getFullPathName().toStdString()}, outFile,
                                      errFile);

    // Watch the table as a plug-in would, until the gain change has been played.
    bool sawChange = false;
    // Waits at most about a second: the change is due 0.2 s into the script, which leaves room for
    // a slow start.
    for (int i = 0; i < 100 && !sawChange; ++i)
    {
        juce::Thread::sleep(10);
        // 0.3 of 65535 is 19660.5, which lround takes to 19661. The whole word is compared, so the
        // EQ-off bit that shares it must be clear for Alice.
        sawChange = qm::loadWord(table->level[0]) == static_cast<std::uint32_t>(std::lround(0.3 * 65535));
    }
    ASSERT_TRUE(sawChange);
    EXPECT_EQ(qm::loadWord(table->group[0]), 1);
    EXPECT_STREQ(table->name[1], "Bob Stone");
    EXPECT_NE(qm::loadWord(table->level[1]) & qm::ChannelTable::kEqOffBit, 0u);
    juce::Thread::sleep(200);
    // Bob was set 0.2 s before the gain change and another 200 ms have been slept, so a heartbeat
    // written only by his set line would be about 400 ms old or more.
    EXPECT_LT(juce::Time::getMillisecondCounter() - qm::loadWord(table->heartbeat[1]), 400u); // still beating

    const auto result = tooltest::finish(pid, outFile, errFile);
    EXPECT_EQ(result.status, 0) << result.err;
    // Group 0 marks a channel as out of use. The test's own mapping outlives the child, so it can
    // still look after the exit.
    EXPECT_EQ(qm::loadWord(table->group[0]), 0);
    EXPECT_EQ(qm::loadWord(table->group[1]), 0);
}

TEST(TableScript, BadLinesNameTheLineAndTheReason)
{
    const struct
    {
        std::string script;
        const char* error;
    } cases[] = {
        {"0 set 0 E Alice 0.5", "line 1: group must be A, B, C or D"},
        {"0 set 64 A Alice 0.5", "line 1: channel must be 0 to 63"},
        {"0 set 0 A Alice 1.5", "line 1: gain must be a number from 0 to 1"},
        {"0 set 0 A Alice 0.5 loud", "line 1: the only word allowed after the gain is 'eqoff'"},
        {"0 set 0 A Alice", "line 1: expected \"TIME set CHANNEL GROUP NAME GAIN [eqoff]\""},
        {"# intro\n\n2 set 0 A Alice 0.5\n1 quiet 0", "line 4: time 1 goes back in time"},
        {"soon set 0 A Alice 0.5", "line 1: expected \"TIME ACTION ...\""},
        {"0 shout 0", "line 1: unknown action 'shout'"},
        {"0 gain 0", "line 1: expected \"TIME gain CHANNEL GAIN\""},
        {"0 set 0 A " + std::string(48, 'x') + " 0.5", "is longer than 47 bytes"},
        {"# nothing\n", "the script has no events"},
    };
    for (const auto& c : cases)
    {
        // Fresh for each case, so no event or message from an earlier one can satisfy this one.
        std::vector<velmartools::ScriptEvent> events;
        juce::String error;
        EXPECT_FALSE(velmartools::parseScript(c.script, events, error)) << c.script;
        EXPECT_TRUE(error.contains(c.error)) << c.script << " -> " << error;
    }
}

TEST(TableScript, EveryVerbRefusesEachMalformedLineWithItsWholeReason)
{
    // The whole message, for every check of every verb; a line with several faults names the
    // verb's own words before the channel.
    const std::string longName(48, 'x');
    // At 24 characters this would pass a limit counted in characters; it is refused only if bytes
    // are counted.
    const std::string longUtf8Name = [] {
        std::string name;
        for (int i = 0; i < 24; ++i)
            name += "\xc3\xa9"; // 48 bytes in 24 characters
        return name;
    }();
    // The rows with several faults fix the order of the checks: for set, the group, then the name,
    // then the word after the gain, then the gain. For gain, a bad gain is reported before a bad
    // channel.
    const struct
    {
        std::string line;
        std::string reason;
    } cases[] = {
        {"0 end now", "expected \"TIME end\""},
        {"0 set 0 A Alice", "expected \"TIME set CHANNEL GROUP NAME GAIN [eqoff]\""},
        {"0 set 0 A Alice 0.5 eqoff more", "expected \"TIME set CHANNEL GROUP NAME GAIN [eqoff]\""},
        {"0 set 0 E Alice 0.5", "group must be A, B, C or D, got 'E'"},
        {"0 set 0 ab Alice 0.5", "group must be A, B, C or D, got 'ab'"},
        {"0 set 0 A " + longName + " 0.5", "name '" + longName + "' is longer than 47 bytes"},
        {"0 set 0 A " + longUtf8Name + " 0.5", "name '" + longUtf8Name + "' is longer than 47 bytes"},
        {"0 set 0 A Alice 0.5 loud", "the only word allowed after the gain is 'eqoff', got 'loud'"},
        {"0 set 0 A Alice half", "gain must be a number from 0 to 1, got 'half'"},
        {"0 set 0 A Alice -0.1", "gain must be a number from 0 to 1, got '-0.1'"},
        {"0 set 64 A Alice 0.5", "channel must be 0 to 63, got '64'"},
        {"0 set -1 A Alice 0.5", "channel must be 0 to 63, got '-1'"},
        {"0 set one A Alice 0.5", "channel must be 0 to 63, got 'one'"},
        {"0 set 64 E Alice 0.5", "group must be A, B, C or D, got 'E'"},
        {"0 set 0 E " + longName + " 2 loud", "group must be A, B, C or D, got 'E'"},
        {"0 set 0 A " + longName + " 2 loud", "name '" + longName + "' is longer than 47 bytes"},
        {"0 set 0 A Alice 2 loud", "the only word allowed after the gain is 'eqoff', got 'loud'"},
        {"0 gain 0", "expected \"TIME gain CHANNEL GAIN\""},
        {"0 gain 0 0.5 0.6", "expected \"TIME gain CHANNEL GAIN\""},
        {"0 gain 0 7", "gain must be a number from 0 to 1, got '7'"},
        {"0 gain 99 0.5", "channel must be 0 to 63, got '99'"},
        {"0 gain 99 7", "gain must be a number from 0 to 1, got '7'"},
        {"0 quiet", "expected \"TIME quiet CHANNEL\""},
        {"0 quiet 1 2", "expected \"TIME quiet CHANNEL\""},
        {"0 quiet x", "channel must be 0 to 63, got 'x'"},
        {"0 remove", "expected \"TIME remove CHANNEL\""},
        {"0 remove 1 2", "expected \"TIME remove CHANNEL\""},
        {"0 remove 64", "channel must be 0 to 63, got '64'"},
        {"0 shout 0", "unknown action 'shout' (set, gain, quiet, remove, end)"},
        {"0 SET 0 A Alice 0.5", "unknown action 'SET' (set, gain, quiet, remove, end)"},
        {"-1 end", "expected \"TIME ACTION ...\" with TIME in seconds"},
        {"5", "expected \"TIME ACTION ...\" with TIME in seconds"},
    };
    for (const auto& c : cases)
    {
        std::vector<velmartools::ScriptEvent> events;
        juce::String error;
        // Decoded explicitly as UTF-8, since juce::String's plain constructor is meant for ASCII
        // and the é name would not come back intact in the message.
        EXPECT_FALSE(velmartools::parseScript(juce::String::fromUTF8(c.line.c_str()), events, error)) << c.line;
        EXPECT_EQ(error.toStdString(), "line 1: " + c.reason) << c.line;
    }
}

TEST(TableScript, EveryVerbReadsItsLineAtTheLimits)
{
    using Kind = velmartools::ScriptEvent::Kind;
    const std::string longestName(47, 'x');
    // Where a verb does not use a field, its row expects the default: group 1, no name, gain 0 and
    // EQ on. The set rows also show that lower-case group letters are accepted, d as 4 and a as 1.
    const struct
    {
        std::string line;
        Kind kind;
        int channel;
        int group;
        std::string name;
        float gain;
        bool eqOff;
    } cases[] = {
        {"0 set 63 d " + longestName + " 1", Kind::set, 63, 4, longestName, 1.0f, false},
        {"0 set 0 a \"Bob Stone\" 0 eqoff", Kind::set, 0, 1, "Bob Stone", 0.0f, true},
        {"0 gain 7 0.25", Kind::gain, 7, 1, "", 0.25f, false},
        {"0 quiet 63", Kind::quiet, 63, 1, "", 0.0f, false},
        {"0 remove 0", Kind::remove, 0, 1, "", 0.0f, false},
        {"0 end", Kind::end, 0, 1, "", 0.0f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        std::vector<velmartools::ScriptEvent> events;
        juce::String error;
        ASSERT_TRUE(velmartools::parseScript(c.line, events, error)) << error;
        // Must be an ASSERT, because front() on an empty vector is undefined.
        ASSERT_EQ(events.size(), 1u);
        const auto& e = events.front();
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.channel, c.channel);
        EXPECT_EQ(e.group, c.group);
        EXPECT_EQ(e.name.toStdString(), c.name);
        // Exact comparison works because 0, 0.25 and 1 have exact float values.
        EXPECT_EQ(e.gain, c.gain);
        EXPECT_EQ(e.eqOff, c.eqOff);
    }
}

TEST(TableScript, PlayerAppliesEventsOnTimeAndKeepsLiveChannelsBeating)
{
    std::vector<velmartools::ScriptEvent> events;
    juce::String error;
    ASSERT_TRUE(velmartools::parseScript("0 set 2 B Alice 0.8 eqoff\n0 set 5 A Bob 0.2\n1 quiet 2\n2 remove 5\n"
                                         "3 end\n4 set 9 A Late 1",
                                         events, error))
        << error;
    // Zeroed and local, so no file is involved. The writer is given its address, so it has to be
    // declared before the player and outlive it.
    qm::ChannelTable table{};
    velmartools::ScenarioPlayer player(events, qm::ChannelTableWriter(&table));
    // The end line sets the length, not the later event at 4 s.
    EXPECT_EQ(player.length(), 3.0);

    // The first argument is script time in seconds, the second the millisecond stamp for
    // heartbeats. The two are independent, so the test needs no sleeping.
    player.advance(0.0, 1000);
    EXPECT_EQ(table.group[2], 2);
    EXPECT_STREQ(table.name[2], "Alice");
    EXPECT_EQ(table.level[2], 52428u | qm::ChannelTable::kEqOffBit); // 0.8 of 65535
    EXPECT_EQ(table.heartbeat[5], 1000u);

    // No event falls between 0 and 0.9 s: the level stays as it was and only the heartbeat moves
    // on.
    player.advance(0.9, 1900);
    EXPECT_EQ(table.level[2] & qm::ChannelTable::kGainMask, 52428u);
    EXPECT_EQ(table.heartbeat[2], 1900u);

    // An event is due at exactly its own time, not just after it.
    player.advance(1.0, 2000);
    EXPECT_EQ(table.level[2], qm::ChannelTable::kEqOffBit); // quiet keeps the EQ-off request
    EXPECT_EQ(table.heartbeat[2], 2000u);                   // and the channel live

    player.advance(2.5, 2500);
    EXPECT_EQ(table.group[5], 0);
    EXPECT_EQ(table.heartbeat[5], 0u); // removed channels stop beating
    EXPECT_FALSE(player.ended());

    // One jump passes both the end at 3 s and the set at 4 s, so the player has to stop at the end
    // line even when later events are already due.
    player.advance(10.0, 10000);
    EXPECT_TRUE(player.ended());
    EXPECT_EQ(table.group[9], 0); // nothing after the end line is played

    // Channel 2 was never removed by the script, so this call is what frees it and blanks its
    // name.
    player.clearTouched();
    EXPECT_EQ(table.group[2], 0);
    EXPECT_STREQ(table.name[2], "");
}
