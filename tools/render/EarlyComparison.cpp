// Reads two render reports' early deviations, pairs their talkers by name and writes the pairs.
#include "render/EarlyComparison.h"

#include "render/AudioFiles.h"
#include "render/Renderer.h"
#include "render/SpectraPicture.h"
#include "render/VoiceReport.h"

#include <juce_graphics/juce_graphics.h>

#include <iostream>
#include <map>

namespace velmartools
{
namespace
{
constexpr int kNameWidth = 12, kFigureWidth = 8;

// The vector keeps the talkers in the report's order, which the map, sorted by name, would lose;
// the map serves the lookup by name when two reports are paired. Each name in the vector is also a
// key of the map.
struct ReportFigures
{
    double earlySeconds = 0.0;
    std::vector<juce::String> order;
    std::map<juce::String, std::pair<double, bool>> measured; // name: early deviation, from the library
};

// A missing file and text that is not a JSON object end in the same error. A report that has
// earlySeconds but no measured voice still succeeds, with the vector and the map left empty.
bool readReport(const ComparedReport& report, ReportFigures& read, juce::String& error)
{
    const auto name = "'" + report.file.getFullPathName() + "'";
    const auto json = juce::JSON::parse(report.file.loadFileAsString());
    if (!report.file.existsAsFile() || !json.isObject())
    {
        error = "cannot read the report " + name;
        return false;
    }
    if (!json.hasProperty("earlySeconds"))
    {
        error = name + " holds no early deviations (render it with --early)";
        return false;
    }
    read.earlySeconds = json["earlySeconds"];
    if (const auto* voices = json["voices"].getArray())
        for (const auto& voice : *voices)
            if (voice["earlyDeviationDb"].isDouble() || voice["earlyDeviationDb"].isInt())
            {
                // Reached only for a numeric deviation, so a voice without one is skipped and
                // can't be paired. Integers are let in because JSON text such as 3 parses as an
                // integer, not as a double.
                const auto talker = voice["name"].toString();
                read.order.push_back(talker);
                // A voice without the fromLibrary property counts as not from the library.
                read.measured[talker] = {static_cast<double>(voice["earlyDeviationDb"]),
                                         static_cast<bool>(voice.getProperty("fromLibrary", false))};
            }
    return true;
}

bool writeText(const juce::File& file, const juce::String& text, juce::String& error)
{
    return writeStreamAtomically(file, [&](juce::OutputStream& s) { s << text; }, error);
}
} // namespace

// Expects error to be empty on entry, since the return value is read from it at the end. The
// talkers are rebuilt only after both reports have been read and their spans found equal.
bool readComparison(const RenderOptions& options, EarlyComparison& comparison, juce::String& error)
{
    ReportFigures reports[RenderOptions::kComparedReports];
    for (int r = 0; r < RenderOptions::kComparedReports; ++r)
    {
        if (!readReport(options.compared[static_cast<size_t>(r)], reports[r], error))
            return false;
        comparison.labels[r] = options.compared[static_cast<size_t>(r)].label;
    }
    // Deviations over different spans can't be set side by side. The test is exact, so spans of 5
    // and 5.01 seconds are refused.
    if (reports[0].earlySeconds != reports[1].earlySeconds)
    {
        error = "the reports measured different spans (" + secondsText(reports[0].earlySeconds) + " s and "
                + secondsText(reports[1].earlySeconds) + " s)";
        return false;
    }
    comparison.earlySeconds = reports[0].earlySeconds;
    comparison.talkers.clear();
    for (const auto& name : reports[0].order)
        if (const auto other = reports[1].measured.find(name); other != reports[1].measured.end())
        {
            ComparedTalker talker;
            talker.name = name;
            // The name comes from the first report's order, so the lookup with [] finds an
            // existing entry and adds none.
            const std::pair<double, bool> figures[] = {reports[0].measured[name], other->second};
            for (int r = 0; r < RenderOptions::kComparedReports; ++r)
                std::tie(talker.deviationDb[r], talker.fromLibrary[r]) = figures[r];
            comparison.talkers.push_back(talker);
        }
    if (comparison.talkers.empty())
        error = "the two reports share no talker with an early deviation";
    return error.isEmpty();
}

juce::String comparisonJson(const EarlyComparison& comparison)
{
    // The object is reference counted: the var made from it on return takes it over and frees it
    // with the last reference.
    auto* root = new juce::DynamicObject();
    root->setProperty("earlySeconds", reportRounded(comparison.earlySeconds));
    juce::Array<juce::var> labels, talkers;
    for (const auto& label : comparison.labels)
        labels.add(label);
    // Setting the property copies the array, so it has to be filled first; the same holds for the
    // arrays below.
    root->setProperty("labels", labels);
    for (const auto& talker : comparison.talkers)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty("name", talker.name);
        juce::Array<juce::var> figures, fromLibrary;
        for (int r = 0; r < RenderOptions::kComparedReports; ++r)
        {
            figures.add(reportRounded(talker.deviationDb[r]));
            fromLibrary.add(talker.fromLibrary[r]);
        }
        object->setProperty("earlyDeviationDb", figures);
        object->setProperty("fromLibrary", fromLibrary);
        talkers.add(object);
    }
    root->setProperty("talkers", talkers);
    return formatReportJson(juce::var(root));
}

juce::String comparisonText(const EarlyComparison& comparison)
{
    // The padded empty string leaves the label row blank above the names: two spaces and twelve
    // more, the same start as the talker lines.
    juce::String text = "deviation from each talker's target over its first " + secondsText(comparison.earlySeconds)
                        + " s of speech:\n  " + juce::String().paddedRight(' ', kNameWidth);
    for (const auto& label : comparison.labels)
        text << "  " << label;
    text << "\n";
    for (const auto& talker : comparison.talkers)
    {
        text << "  " << talker.name.paddedRight(' ', kNameWidth);
        // A column is as wide as its label but at least eight characters: under a label of 12,
        // -12.3 dB gets four spaces in front besides the two between columns.
        for (int r = 0; r < RenderOptions::kComparedReports; ++r)
            text << "  " << (juce::String(talker.deviationDb[r], 1) + " dB")
                                .paddedLeft(' ', std::max(kFigureWidth, comparison.labels[r].length()));
        text << "\n";
    }
    return text;
}

int compareReports(const RenderOptions& options)
{
    EarlyComparison comparison;
    juce::String error;
    // The steps run left to right and stop at the first failure, whose reason is then in error. An
    // empty File skips that output. The JSON comes before the picture, so it is already written if
    // the picture fails.
    const bool done = readComparison(options, comparison, error)
                      && (options.report == juce::File() || writeText(options.report, comparisonJson(comparison), error))
                      && (options.picture == juce::File()
                          || writeStreamAtomically(options.picture,
                                                   [&](juce::OutputStream& s) {
                                                       juce::PNGImageFormat().writeImageToStream(
                                                           drawComparison(comparison), s);
                                                   },
                                                   error));
    if (!done)
    {
        std::cerr << "velmar-render: " << error << "\n";
        return kExitFailed;
    }
    // Reached only once the requested files are written; quiet drops these lines but not an error.
    if (!options.quiet)
        std::cout << comparisonText(comparison);
    return kExitOk;
}
} // namespace velmartools
