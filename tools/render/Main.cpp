// velmar-render: the Velmar adaptive speech EQ as an offline command-line renderer.
#include "common/Process.h"
#include "render/Batch.h"
#include "render/EarlyComparison.h"
#include "render/Renderer.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    velmartools::RenderOptions options;
    juce::String error;
    if (!velmartools::parseRenderArguments(args, options, error))
    {
        std::cerr << "velmar-render: " << error << " (see velmar-render --help)\n";
        return velmartools::kExitUsage;
    }
    if (options.help)
    {
        std::cout << velmartools::renderUsage();
        return velmartools::kExitOk;
    }

    // A batch follows its children and cleans up after them; a render of its own ends on an
    // interrupt whatever it is doing, leaving no partial output behind.
    velmartools::watchForInterrupt();
    velmartools::ignoreClosedPipes();
    if (!options.batch())
        velmartools::exitOnInterrupt("velmar-render");

    // The channel table this render drives must be ours alone, never a live automixer's.
    velmartools::PrivateTempFolder temp("velmar-render");
    if (!temp.valid())
    {
        std::cerr << "velmar-render: cannot create a private temporary folder\n";
        return velmartools::kExitFailed;
    }
    if (options.batch())
        return velmartools::renderBatch(options, juce::File::getSpecialLocation(juce::File::currentExecutableFile));
    const juce::ScopedJuceInitialiser_GUI juce;
    return options.compare() ? velmartools::compareReports(options) : velmartools::render(options);
}
