// Per-voice figures of a render and their JSON and text forms.
#include "qm/Utf8.h"
#include "render/VoiceReport.h"

#include <cmath>

namespace velmartools
{
namespace
{
// Turns what an engine slot has learned into figures, and the figures into text. summariseVoice
// reads one profile, derives the spectrum after EQ and measures both spectra against the target.
// The resulting summaries go either to reportJson, which builds a juce::var tree printed
// recursively by formatJson, or to summaryText, which writes one line per voice. No state is kept
// between calls, so both forms can be made from the same summaries in either order.
constexpr float kLevelFloor = 1e-20f;  // -200 dB for a silent band, as the curve fit reads it
constexpr double kDecimals = 100.0;    // report dB and Hz to two decimals
// Column widths of the summary lines.
constexpr int kNameWidth = 12, kFramesWidth = 5, kPitchWidth = 6;

double rounded(double value)
{
    return std::round(value * kDecimals) / kDecimals;
}

// N is deduced from the array, so filter gains and band levels share this without passing a
// length. Each entry is stored as a double, which sends it to the fixed-decimal branch of
// formatJson.
template <size_t N>
juce::var numberList(const float (&values)[N])
{
    juce::Array<juce::var> list;
    for (float v : values)
        list.add(rounded(v));
    return list;
}

/** Objects one property a line, lists of numbers on one line: readable and diffable. */
juce::String formatJson(const juce::var& value, int indent)
{
    // Goes with kDecimals: a factor of 100 needs two places here. With one place 99.21 would print
    // as 99.2.
    constexpr int kDecimalPlaces = 2;
    constexpr int kIndentStep = 2;
    // The branches go by type: object, list of objects, other list, double, then the rest. The
    // list of objects has to be tested before the general list, which accepts both.
    if (auto* object = value.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        // indent is the column of the enclosing brace. The opening brace follows its key on the
        // same line, so only the properties and the closing brace are padded.
        const juce::String inner = juce::String::repeatedString(" ", indent + kIndentStep);
        juce::String text = "{\n";
        for (int i = 0; i < properties.size(); ++i)
            text << inner << juce::JSON::toString(properties.getName(i).toString()) << ": "
                 << formatJson(properties.getValueAt(i), indent + kIndentStep) << (i + 1 < properties.size() ? ",\n" : "\n");
        return text + juce::String::repeatedString(" ", indent) + "}";
    }
    // Only the first item decides the layout, so a list should not mix objects with plain values.
    // An empty list fails this test and prints as [] below.
    if (auto* list = value.getArray(); list != nullptr && !list->isEmpty() && list->getFirst().isObject())
    {
        const juce::String inner = juce::String::repeatedString(" ", indent + kIndentStep);
        juce::String text = "[\n";
        for (int i = 0; i < list->size(); ++i)
            text << inner << formatJson(list->getReference(i), indent + kIndentStep) << (i + 1 < list->size() ? ",\n" : "\n");
        return text + juce::String::repeatedString(" ", indent) + "]";
    }
    if (auto* list = value.getArray())
    {
        juce::StringArray items;
        for (const auto& item : *list)
            items.add(formatJson(item, indent));
        return "[" + items.joinIntoString(", ") + "]";
    }
    if (value.isDouble())
    {
        // Fixed decimals without the binary noise of a shortest round trip (99.21, not 99.2099...).
        auto text = juce::String(static_cast<double>(value), kDecimalPlaces);
        // The zeros may go only when there is a point, or a text such as 100 would shrink to 1.
        // With it, 100.00 becomes 100. and then 100, while 99.50 becomes 99.5.
        if (text.containsChar('.'))
            text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
        return text;
    }
    // Integers, booleans, strings and empty values end here. An empty juce::var prints as null,
    // which is how the report shows a figure that was not available.
    return juce::JSON::toString(value, true);
}

/** What a damaged input lacked: samples per channel, and the first non-finite sample's place
    (its channel counted from 1). */
juce::var damageJson(const DamagedInput& input)
{
    const auto& report = input.report;
    const auto seconds = [&](std::int64_t frames) { return rounded(static_cast<double>(frames) / input.sampleRate); };
    // std::int64_t and juce::int64 can be different types of the same size, so the cast picks one
    // juce::var constructor on every platform.
    const auto count = [](std::int64_t value) { return juce::var(static_cast<juce::int64>(value)); };
    // Nothing owns this object until the return wraps it in a reference-counting juce::var, so an
    // early return added in between would leak it.
    auto* object = new juce::DynamicObject();
    object->setProperty("file", input.file.getFullPathName());
    object->setProperty("claimedSamples", report.claimedFrames ? count(*report.claimedFrames) : juce::var());
    object->setProperty("samplesRead", count(report.framesRead));
    object->setProperty("missingSamples", count(report.missingFrames()));
    object->setProperty("missingSeconds", seconds(report.missingFrames()));
    object->setProperty("undecodablePlaces", report.damagedPlaces);
    object->setProperty("endMissing", report.endMissing);
    object->setProperty("nonFiniteSamples", count(report.nonFiniteSamples));
    // The position means something only when at least one such sample was counted, so the property
    // is left out otherwise. A missing claimed length, by contrast, is written as null.
    if (report.nonFiniteSamples > 0)
    {
        auto* first = new juce::DynamicObject();
        first->setProperty("channel", report.firstNonFiniteChannel + 1);
        first->setProperty("sample", count(report.firstNonFiniteFrame));
        first->setProperty("seconds", seconds(report.firstNonFiniteFrame));
        object->setProperty("firstNonFinite", first);
    }
    return object;
}

// Builds one entry of the voices list. early says whether the render measured early deviations at
// all: if so the key is present for each voice, with null for one that has no value.
juce::var voiceJson(const VoiceSummary& voice, bool early)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("name", voice.name);
    object->setProperty("slot", voice.slot);
    object->setProperty("framesLearned", voice.frames);
    object->setProperty("progress", rounded(voice.progress));
    // A pitch of 0 means not established, so it is written as null and cannot be taken for a
    // frequency.
    object->setProperty("pitchHz", voice.pitchHz > 0.0f ? juce::var(rounded(voice.pitchHz)) : juce::var());
    object->setProperty("gainsDb", numberList(voice.gains));
    // summariseVoice fills the spectra and deviations even for a voice with no frames, but they
    // then describe nothing that was heard, so only the fields above are reported.
    if (voice.learned())
    {
        object->setProperty("spectrumBeforeDb", numberList(voice.before));
        object->setProperty("spectrumAfterDb", numberList(voice.after));
        object->setProperty("targetDb", numberList(voice.target));
        object->setProperty("deviationBeforeDb", rounded(voice.deviationBefore));
        object->setProperty("deviationAfterDb", rounded(voice.deviationAfter));
    }
    // Both only when they apply, so that a render without the library or --early writes the
    // report it always wrote.
    if (early)
        object->setProperty("earlyDeviationDb",
                            voice.earlyDeviation ? juce::var(rounded(*voice.earlyDeviation)) : juce::var());
    if (voice.fromLibrary)
        object->setProperty("fromLibrary", true);
    return object;
}
} // namespace

// Positive when the level lies above the target. Both ends of the range count: bands 4 to 21 are
// 18 bands, hence the + 1 in the divisor.
double meanOffsetDb(const float (&levelDb)[velmar::kNumBands], const float (&targetDb)[velmar::kNumBands])
{
    double sum = 0.0;
    for (int k = kFirstDeviationBand; k <= kLastDeviationBand; ++k)
        sum += levelDb[k] - targetDb[k];
    return sum / (kLastDeviationBand - kFirstDeviationBand + 1);
}

// Taking the mean offset out first makes this a measure of shape, not loudness: a spectrum 10 dB
// above its target in every band scores 0. With offsets of 6 and 2 dB in equal numbers the mean is
// 4, the remainders are 2 and -2, and the result is 2 dB.
double deviationDb(const float (&levelDb)[velmar::kNumBands], const float (&targetDb)[velmar::kNumBands])
{
    const double mean = meanOffsetDb(levelDb, targetDb);
    double sum = 0.0;
    for (int k = kFirstDeviationBand; k <= kLastDeviationBand; ++k)
    {
        const double e = levelDb[k] - targetDb[k] - mean;
        sum += e * e;
    }
    return std::sqrt(sum / (kLastDeviationBand - kFirstDeviationBand + 1));
}

void throughEq(const float (&levelDb)[velmar::kNumBands], const float (&gainsDb)[velmar::kNumFilters],
               double sampleRate, float (&out)[velmar::kNumBands])
{
    // Levels and response are both in dB, so the filters' effect is added, not multiplied. The
    // response depends on the sample rate, which should be the one the render ran at.
    for (int k = 0; k < velmar::kNumBands; ++k)
        out[k] = levelDb[k] + static_cast<float>(velmar::cascadeResponseDb(gainsDb, sampleRate, velmar::bandCentreHz(k)));
}

juce::String secondsText(double seconds)
{
    // One decimal is the most it gives, so 2.25 loses its last digit.
    return juce::String(seconds, seconds == std::floor(seconds) ? 0 : 1);
}

// The slot indexes both the profiles and the slot status without a range check, so the caller must
// pass a valid one. earlyDeviation stays unset here.
VoiceSummary summariseVoice(const velmar::EngineView& engine, int slot, double sampleRate)
{
    const auto& profile = engine.profiles[static_cast<size_t>(slot)];
    VoiceSummary voice;
    char name[velmar::kNameBytes];
    profile.name.read(name);
    voice.name = qm::nameText(name);
    voice.slot = slot;
    voice.frames = profile.n;
    voice.progress = profile.progress;
    voice.pitchHz = engine.slotStatus[static_cast<size_t>(slot)].pitchHz;
    voice.fromLibrary = engine.slotStatus[static_cast<size_t>(slot)].fromLibrary == 1;
    for (int f = 0; f < velmar::kNumFilters; ++f)
        voice.gains[f] = profile.gains[static_cast<size_t>(f)];
    // The target follows the profile's own logPitch, while the pitch reported above comes from the
    // slot status.
    velmar::CurveFit::target(profile.logPitch, voice.target);
    // The factor 10 treats the stored spectrum as power. Without the floor a zero band would give
    // minus infinity, which would spread through the mean into both deviations.
    for (int k = 0; k < velmar::kNumBands; ++k)
        voice.before[k] = 10.0f * std::log10(profile.spectrum[static_cast<size_t>(k)] + kLevelFloor);
    // Needs before and gains filled in, and the second deviation needs its output, so these three
    // lines must stay last and in this order.
    throughEq(voice.before, voice.gains, sampleRate, voice.after);
    voice.deviationBefore = deviationDb(voice.before, voice.target);
    voice.deviationAfter = deviationDb(voice.after, voice.target);
    return voice;
}

juce::String reportJson(const RenderInfo& info, const std::vector<VoiceSummary>& voices)
{
    auto* root = new juce::DynamicObject();
    root->setProperty("mode", info.mode);
    root->setProperty("sampleRate", info.sampleRate);
    root->setProperty("seconds", rounded(info.seconds));
    root->setProperty("blockSize", info.blockSize);
    juce::Array<juce::var> bands, filters;
    for (int k = 0; k < velmar::kNumBands; ++k)
        bands.add(rounded(velmar::bandCentreHz(k)));
    for (double hz : velmar::kFiltHz)
        filters.add(hz);
    root->setProperty("bandCentresHz", bands);
    root->setProperty("filterHz", filters);
    root->setProperty("deviationBands",
                      juce::Array<juce::var>{kFirstDeviationBand, kLastDeviationBand});
    if (info.earlySeconds > 0.0)
        root->setProperty("earlySeconds", rounded(info.earlySeconds));
    auto* loudness = new juce::DynamicObject();
    const auto optional = [](std::optional<double> value) { return value ? juce::var(rounded(*value)) : juce::var(); };
    loudness->setProperty("inputLufs", optional(info.loudness.inputLufs));
    loudness->setProperty("outputLufs", optional(info.loudness.outputLufs));
    loudness->setProperty("matchGainDb", optional(info.loudness.matchGainDb));
    root->setProperty("loudness", loudness);
    juce::Array<juce::var> list;
    // The same test as for earlySeconds above, so the span and the per-voice early figures appear
    // in the report together or not at all.
    for (const auto& voice : voices)
        list.add(voiceJson(voice, info.earlySeconds > 0.0));
    root->setProperty("voices", list);
    if (!info.damagedInputs.empty())
    {
        juce::Array<juce::var> damaged;
        for (const auto& input : info.damagedInputs)
            damaged.add(damageJson(input));
        root->setProperty("damagedInputs", damaged);
    }
    if (!info.libraryProblems.empty())
    {
        juce::Array<juce::var> problems;
        // The text is decoded explicitly as UTF-8, so that file names with accents or other
        // scripts survive.
        for (const auto& problem : info.libraryProblems)
            problems.add(juce::String::fromUTF8(problem.c_str()));
        root->setProperty("libraryProblems", problems);
    }
    return formatReportJson(juce::var(root));
}

juce::String formatReportJson(const juce::var& value)
{
    return formatJson(value, 0) + "\n";
}

double reportRounded(double value)
{
    return rounded(value);
}

juce::String summaryText(const std::vector<VoiceSummary>& voices, double earlySeconds)
{
    juce::String text = "deviation from each voice's target spectrum, before -> after its EQ:\n";
    for (const auto& voice : voices)
    {
        // Padding widens a short name but does not cut a long one: beyond 12 characters the rest
        // of the line shifts right.
        text << "  " << voice.name.paddedRight(' ', kNameWidth) << " ";
        const juce::String origin = voice.fromLibrary ? "  (started from the library)" : "";
        // An unlearned voice has no figures to show, so its line is finished here, origin and line
        // break included.
        if (!voice.learned())
        {
            text << "not learned (never dominated long enough)" << origin << "\n";
            continue;
        }
        const juce::String pitch = voice.pitchHz > 0.0f ? juce::String(juce::roundToInt(voice.pitchHz)) + " Hz" : "-";
        text << juce::String(voice.frames).paddedLeft(' ', kFramesWidth) << " frames  pitch "
             << pitch.paddedLeft(' ', kPitchWidth)
             << "  deviation " << juce::String(voice.deviationBefore, 1) << " dB -> "
             << juce::String(voice.deviationAfter, 1) << " dB";
        if (earlySeconds > 0.0)
            text << ", first " << secondsText(earlySeconds) << " s "
                 << (voice.earlyDeviation ? juce::String(*voice.earlyDeviation, 1) + " dB" : juce::String("-"));
        text << origin << "\n";
    }
    return text;
}
} // namespace velmartools
