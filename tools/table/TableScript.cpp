// Scenario lines to events, and events to table writes.
#include "table/TableScript.h"

#include "common/Numbers.h"

#include <cmath>

namespace velmartools
{
namespace
{
// A line's words: its time, its verb, then (for every verb but end) its channel.
constexpr int kVerbWord = 1;
constexpr int kChannelWord = 2;
constexpr char kFirstGroup = 'A';
constexpr char kLastGroup = 'D';

/** Sets the reason and gives false, so that each refusal is one statement. */
bool refuse(juce::String& reason, const juce::String& why)
{
    reason = why;
    return false;
}

bool channelNumber(const juce::String& text, int& channel)
{
    channel = text.getIntValue();
    return text.containsOnly("0123456789") && text.isNotEmpty() && channel < qm::ChannelTable::kChannels;
}

/** The gain in the given word, from 0 to 1; false with a reason. */
bool parseGainWord(const juce::StringArray& words, int index, ScriptEvent& event, juce::String& reason)
{
    double value = 0.0;
    if (!parseNumber(words[index], value) || value < 0.0 || value > 1.0)
        return refuse(reason, "gain must be a number from 0 to 1, got '" + words[index] + "'");
    event.gain = static_cast<float>(value);
    return true;
}

/** set's words after the channel: GROUP NAME GAIN [eqoff]. */
bool parseSetWords(const juce::StringArray& words, ScriptEvent& event, juce::String& reason)
{
    constexpr int groupWord = kChannelWord + 1, nameWord = groupWord + 1, gainWord = nameWord + 1,
                  eqOffWord = gainWord + 1;
    const juce::String group = words[groupWord].toUpperCase();
    if (group.length() != 1 || group[0] < kFirstGroup || group[0] > kLastGroup)
        return refuse(reason, "group must be A, B, C or D, got '" + words[groupWord] + "'");
    event.group = static_cast<int>(group[0] - kFirstGroup) + 1;
    event.name = words[nameWord].unquoted();
    if (static_cast<int>(event.name.getNumBytesAsUTF8()) > qm::ChannelTable::kNameLength)
        return refuse(reason, "name '" + event.name + "' is longer than " + juce::String(qm::ChannelTable::kNameLength)
                                  + " bytes");
    event.eqOff = words.size() > eqOffWord;
    if (event.eqOff && words[eqOffWord] != "eqoff")
        return refuse(reason, "the only word allowed after the gain is 'eqoff', got '" + words[eqOffWord] + "'");
    return parseGainWord(words, gainWord, event, reason);
}

/** gain's word after the channel: GAIN. */
bool parseGainWords(const juce::StringArray& words, ScriptEvent& event, juce::String& reason)
{
    return parseGainWord(words, kChannelWord + 1, event, reason);
}

/** A verb's words after the channel into the event; false with a reason. */
using WordsParser = bool (*)(const juce::StringArray& words, ScriptEvent& event, juce::String& reason);

struct Verb
{
    const char* form; // the line after its time; a word in [brackets] may be left out
    ScriptEvent::Kind kind;
    WordsParser parseRest; // its words after the channel, or nullptr when it has none
};

// Adding a verb is a row here, its parser above, and a line in scriptHelp.
constexpr Verb kVerbs[] = {
    {"set CHANNEL GROUP NAME GAIN [eqoff]", ScriptEvent::Kind::set, parseSetWords},
    {"gain CHANNEL GAIN", ScriptEvent::Kind::gain, parseGainWords},
    {"quiet CHANNEL", ScriptEvent::Kind::quiet, nullptr},
    {"remove CHANNEL", ScriptEvent::Kind::remove, nullptr},
    {"end", ScriptEvent::Kind::end, nullptr},
};

juce::StringArray formWords(const Verb& verb)
{
    return juce::StringArray::fromTokens(verb.form, false);
}

juce::String nameOf(const Verb& verb)
{
    return formWords(verb)[0];
}

/** Whether the verb's line names a channel (always the word after the verb). */
bool takesChannel(const Verb& verb)
{
    return formWords(verb).contains("CHANNEL");
}

const Verb* findVerb(const juce::String& name)
{
    for (const auto& verb : kVerbs)
        if (nameOf(verb) == name)
            return &verb;
    return nullptr;
}

/** "set, gain, ...": every verb, for the reason an unknown one is refused. */
juce::String verbList()
{
    juce::StringArray names;
    for (const auto& verb : kVerbs)
        names.add(nameOf(verb));
    return names.joinIntoString(", ");
}

/** Whether a line has as many words as the verb's form, counting the time in front of it. */
bool fitsForm(const Verb& verb, int count, juce::String& reason)
{
    const auto words = formWords(verb);
    int optional = 0;
    for (const auto& word : words)
        optional += word.startsWithChar('[') ? 1 : 0;
    const int required = 1 + words.size() - optional;
    if (count >= required && count <= required + optional)
        return true;
    return refuse(reason, juce::String("expected \"TIME ") + verb.form + "\"");
}

/** One line's words after the time; false with a reason. */
bool parseAction(const juce::StringArray& words, ScriptEvent& event, juce::String& reason)
{
    const Verb* verb = findVerb(words[kVerbWord]);
    if (verb == nullptr)
        return refuse(reason, "unknown action '" + words[kVerbWord] + "' (" + verbList() + ")");
    event.kind = verb->kind;
    if (!fitsForm(*verb, words.size(), reason))
        return false;
    if (verb->parseRest != nullptr && !verb->parseRest(words, event, reason))
        return false;
    // Checked last: a line with several faults is refused for its verb's own words first.
    if (takesChannel(*verb) && !channelNumber(words[kChannelWord], event.channel))
        return refuse(reason, "channel must be 0 to " + juce::String(qm::ChannelTable::kChannels - 1) + ", got '"
                                  + words[kChannelWord] + "'");
    return true;
}
} // namespace

bool parseScript(const juce::String& text, std::vector<ScriptEvent>& events, juce::String& error)
{
    events.clear();
    juce::StringArray lines;
    lines.addLines(text);
    double last = 0.0;
    for (int i = 0; i < lines.size(); ++i)
    {
        const juce::String line = lines[i].upToFirstOccurrenceOf("#", false, false).trim();
        if (line.isEmpty())
            continue;
        juce::StringArray words;
        words.addTokens(line, " \t", "\"");
        words.removeEmptyStrings();
        ScriptEvent event;
        event.line = i + 1;
        juce::String reason;
        if (words.size() < 2 || !parseNumber(words[0], event.time) || event.time < 0.0)
            reason = "expected \"TIME ACTION ...\" with TIME in seconds";
        else if (event.time < last)
            reason = "time " + words[0] + " goes back in time (lines must be in time order)";
        else
            parseAction(words, event, reason);
        if (reason.isNotEmpty())
        {
            error = "line " + juce::String(i + 1) + ": " + reason;
            return false;
        }
        last = event.time;
        events.push_back(event);
        if (event.kind == ScriptEvent::Kind::end)
            break; // nothing after the end is played
    }
    if (events.empty())
    {
        error = "the script has no events";
        return false;
    }
    return true;
}

juce::String scriptHelp()
{
    return R"(Script lines (times in seconds from the start, in order; '#' starts a comment):
  TIME set CHANNEL GROUP NAME GAIN [eqoff]  channel 0-63 joins group A-D as NAME at gain 0-1
                                            (NAME in "double quotes" may hold spaces;
                                            eqoff asks Velmar to start with its EQ off)
  TIME gain CHANNEL GAIN                    the channel's automixer gain changes
  TIME quiet CHANNEL                        gain 0; the channel stays live
  TIME remove CHANNEL                       the channel leaves its group
  TIME end                                  stop; the script's channels leave the table
Example:
  0.0  set 0 A Alice 0.9
  0.0  set 1 A Bob 0.1
  5.0  gain 0 0.1
  5.0  gain 1 0.9
  10   end
)";
}

ScenarioPlayer::ScenarioPlayer(std::vector<ScriptEvent> scenario, qm::ChannelTableWriter tableWriter)
    : events(std::move(scenario)), writer(tableWriter)
{
}

void ScenarioPlayer::advance(double seconds, std::uint32_t now)
{
    for (; next < events.size() && events[next].time <= seconds && !endReached; ++next)
    {
        const auto& e = events[next];
        switch (e.kind)
        {
        case ScriptEvent::Kind::set:
            writer.setChannel(e.channel, e.group, e.gain, e.name.toRawUTF8(), now, e.eqOff);
            live[e.channel] = touched[e.channel] = true;
            break;
        case ScriptEvent::Kind::gain:
        case ScriptEvent::Kind::quiet:
        {
            // Keep the channel's EQ-off request; only the gain bits change.
            const bool eqOff = (qm::loadWord(writer.get()->level[e.channel]) & qm::ChannelTable::kEqOffBit) != 0;
            writer.setLevel(e.channel, e.kind == ScriptEvent::Kind::quiet ? 0.0f : e.gain, eqOff);
            break;
        }
        case ScriptEvent::Kind::remove:
            writer.clear(e.channel);
            live[e.channel] = false;
            break;
        case ScriptEvent::Kind::end:
            endReached = true;
            break;
        }
    }
    for (int c = 0; c < qm::ChannelTable::kChannels; ++c)
        if (live[c])
            writer.beat(c, now);
}

double ScenarioPlayer::length() const
{
    return !events.empty() && events.back().kind == ScriptEvent::Kind::end ? events.back().time : -1.0;
}

void ScenarioPlayer::rewind()
{
    next = 0;
    endReached = false;
}

void ScenarioPlayer::clearTouched()
{
    for (int c = 0; c < qm::ChannelTable::kChannels; ++c)
        if (touched[c])
        {
            writer.clear(c);
            live[c] = touched[c] = false;
        }
}
} // namespace velmartools
