// Scenario lines to events, and events to table writes.
#include "table/TableScript.h"

#include "common/Numbers.h"

#include <cmath>

namespace velmartools
{
namespace
{
bool channelNumber(const juce::String& text, int& channel)
{
    channel = text.getIntValue();
    return text.containsOnly("0123456789") && text.isNotEmpty() && channel < qm::ChannelTable::kChannels;
}

bool gainValue(const juce::String& text, float& gain)
{
    double value = 0.0;
    if (!parseNumber(text, value) || value < 0.0 || value > 1.0)
        return false;
    gain = static_cast<float>(value);
    return true;
}

/** Words in a line of the given form, counting the time in front of it. */
int wordsOf(const char* form)
{
    return 1 + juce::StringArray::fromTokens(form, false).size();
}

/** One line's words after the time; false with a reason. */
bool parseAction(const juce::StringArray& words, ScriptEvent& event, juce::String& reason)
{
    const juce::String& verb = words[1];
    const int count = words.size();
    auto fits = [&](const char* form) {
        if (count == wordsOf(form))
            return true;
        reason = juce::String("expected \"TIME ") + form + "\"";
        return false;
    };
    if (verb == "end")
    {
        event.kind = ScriptEvent::Kind::end;
        return fits("end");
    }
    if (verb == "set")
    {
        event.kind = ScriptEvent::Kind::set;
        const char* form = "set CHANNEL GROUP NAME GAIN";
        const int plain = wordsOf(form);
        if (count != plain && count != plain + 1)
        {
            reason = juce::String("expected \"TIME ") + form + " [eqoff]\"";
            return false;
        }
        const juce::String group = words[3].toUpperCase();
        if (group.length() != 1 || group[0] < 'A' || group[0] > 'D')
        {
            reason = "group must be A, B, C or D, got '" + words[3] + "'";
            return false;
        }
        event.group = static_cast<int>(group[0] - 'A') + 1;
        event.name = words[4].unquoted();
        if (static_cast<int>(event.name.getNumBytesAsUTF8()) >= qm::ChannelTable::kNameBytes)
        {
            reason = "name '" + event.name + "' is longer than " + juce::String(qm::ChannelTable::kNameBytes - 1)
                     + " bytes";
            return false;
        }
        event.eqOff = count == plain + 1;
        if (event.eqOff && words[plain] != "eqoff")
        {
            reason = "the only word allowed after the gain is 'eqoff', got '" + words[plain] + "'";
            return false;
        }
        if (!gainValue(words[5], event.gain))
        {
            reason = "gain must be a number from 0 to 1, got '" + words[5] + "'";
            return false;
        }
    }
    else if (verb == "gain")
    {
        event.kind = ScriptEvent::Kind::gain;
        if (!fits("gain CHANNEL GAIN"))
            return false;
        if (!gainValue(words[3], event.gain))
        {
            reason = "gain must be a number from 0 to 1, got '" + words[3] + "'";
            return false;
        }
    }
    else if (verb == "quiet" || verb == "remove")
    {
        event.kind = verb == "quiet" ? ScriptEvent::Kind::quiet : ScriptEvent::Kind::remove;
        if (!fits(verb == "quiet" ? "quiet CHANNEL" : "remove CHANNEL"))
            return false;
    }
    else
    {
        reason = "unknown action '" + verb + "' (set, gain, quiet, remove, end)";
        return false;
    }
    if (!channelNumber(words[2], event.channel))
    {
        reason = "channel must be 0 to " + juce::String(qm::ChannelTable::kChannels - 1) + ", got '" + words[2] + "'";
        return false;
    }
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
