// Setting peers' parameters by name and checking what they then do to sines.
#include "Configure.h"

#include "Playback.h"
#include "engine/FilterDesign.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>

namespace peers
{
namespace
{
constexpr double kReadBackTolerance = 1e-3; // relative: the host keeps values as normalised floats
constexpr float kSineLevel = 0.1f;          // -20 dBFS: well inside every peer's linear range
constexpr double kSineSeconds = 0.5;        // the second half is read, after the filters settle
constexpr int kCheckBlock = 512;

// Compares names exactly, case included, and returns the first match or nullptr. The pointer is
// the plug-in's own, valid only while the plug-in lives.
juce::AudioProcessorParameter* findByName(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    constexpr int kLongestName = 256;
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName(kLongestName) == name)
            return parameter;
    return nullptr;
}

// Looks at characters only: "-2.0000" and "1e-3" count as numbers, "Bell" does not, and so is
// compared as a label.
bool isNumber(const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly("0123456789.-+e");
}

/** The read-back text names the value asked for: the same label, the same number within the
    host's float precision, or the same switch position. */
bool sameValue(const juce::String& wanted, const juce::String& got)
{
    // Comes first because a switch set with "1" reads back as "On", which neither the numeric nor
    // the exact text comparison below would match.
    if (got == "On" || got == "Off")
        return (wanted.getDoubleValue() != 0.0) == (got == "On");
    if (isNumber(wanted) && isNumber(got))
    {
        const double w = wanted.getDoubleValue();
        // The tolerance is relative above 1 and absolute below it: 1000 Hz may read back 1 Hz off,
        // while a gain of 0.5 may be off by 0.001. Without the floor of 1, a wanted 0 would need
        // an exact match.
        return std::abs(w - got.getDoubleValue()) <= kReadBackTolerance * std::max(1.0, std::abs(w));
    }
    return wanted == got;
}

/** Gain in dB that plugin applies to a sine at hz, read on the first channel. */
double sineGainDb(juce::AudioPluginInstance& plugin, double hz, double sampleRate)
{
    const int frames = static_cast<int>(kSineSeconds * sampleRate);
    const auto tone = testsignals::sine(hz, kSineLevel, frames, sampleRate);
    juce::AudioBuffer<float> source(1, frames);
    source.copyFrom(0, 0, tone.data(), frames);
    juce::AudioBuffer<float> work(channelsOf(plugin), kCheckBlock);
    juce::MidiBuffer midi;
    double in = 0.0, out = 0.0;
    // Both sums cover the same frames, at 48 kHz 12000 to 23999 of 24000, so their ratio needs no
    // division by the count. Comparing energies rather than samples keeps the filter's phase shift
    // out of the result.
    play(&plugin, source, work, midi, [&](int start, int count, const juce::AudioBuffer<float>& block) {
        for (int i = 0; i < count; ++i)
            if (start + i >= frames / 2)
            {
                in += juce::square(static_cast<double>(tone[static_cast<size_t>(start + i)]));
                out += juce::square(static_cast<double>(block.getSample(0, i)));
            }
    });
    // The sums are energies, hence 10 and not 20: an output of twice the amplitude has four times
    // the energy and gives about 6 dB. Silent output gives minus infinity.
    return 10.0 * std::log10(out / in);
}
} // namespace

// Returns one result per setting, in the same order; an unknown name keeps found and took false.
std::vector<SettingResult> applySettings(juce::AudioPluginInstance& plugin, const std::vector<Setting>& settings)
{
    std::vector<SettingResult> results;
    for (const auto& setting : settings)
    {
        SettingResult result;
        result.setting = setting;
        if (auto* parameter = findByName(plugin, setting.name))
        {
            result.found = true;
            // The host takes normalised values, so the parameter itself converts the text; reading
            // it back afterwards shows any clamping.
            parameter->setValueNotifyingHost(parameter->getValueForText(setting.text));
            result.readBack = parameter->getCurrentValueAsText();
            result.took = sameValue(setting.text, result.readBack);
        }
        results.push_back(result);
    }
    return results;
}

juce::StringArray describeSettings(const Peer& peer, const std::vector<SettingResult>& results)
{
    juce::StringArray lines;
    const auto took = std::count_if(results.begin(), results.end(), [](const auto& r) { return r.took; });
    lines.add("set " + juce::String(took) + " of " + juce::String(results.size()) + " parameters");
    for (const auto& r : results)
        if (!r.found)
            lines.add("could not set \"" + r.setting.name + "\": no parameter of that name");
        else if (!r.took)
            lines.add("could not set \"" + r.setting.name + "\" to " + r.setting.text + ": it reads " + r.readBack);
    juce::StringArray missing;
    const auto& layout = targetLayout();
    // Bands are matched by index into the layout: a peer carrying 0 to 8 and 10 is reported as
    // missing band 9.
    for (int c = 0; c < static_cast<int>(layout.size()); ++c)
        if (std::find(peer.bands.begin(), peer.bands.end(), c) == peer.bands.end())
            missing.add(describe(layout[static_cast<size_t>(c)]));
    if (!missing.isEmpty())
        lines.add("no section left for: " + missing.joinIntoString(", "));
    return lines;
}

// Measures the plug-in as it stands, so the settings must be applied first.
juce::String describeResponse(juce::AudioPluginInstance& plugin, const Peer& peer, double sampleRate)
{
    const auto& layout = targetLayout();
    // Bands the peer lacks stay at 0 dB, so it is judged only against the curve it was given.
    float asked[velmar::kNumFilters]{};
    for (int c : peer.bands)
        asked[c] = layout[static_cast<size_t>(c)].gainDb;
    juce::String line = "response dB, measured/asked:";
    // Frequencies of missing bands are measured too; the figure asked there comes from the other
    // bands' skirts.
    for (const auto& band : layout)
        line << " " << juce::String(band.hz, 0) << ":" << juce::String(sineGainDb(plugin, band.hz, sampleRate), 1)
             << "/" << juce::String(velmar::cascadeResponseDb(asked, sampleRate, band.hz), 1);
    return line;
}
} // namespace peers
