// velmar-desk: QM Automix instances and Velmar in one process, drawn as one picture.
#include "common/Process.h"
#include "desk/DeskPicture.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    velmartools::DeskOptions options;
    juce::String error;
    if (!velmartools::parseDeskArguments(args, options, error))
    {
        std::cerr << "velmar-desk: " << error << " (see velmar-desk --help)\n";
        return 2;
    }
    if (options.help)
    {
        std::cout << velmartools::deskUsage();
        return 0;
    }

    // The channel table and the exchange file must be this desk's alone, never a live one's.
    velmartools::PrivateTempFolder temp("velmar-desk");
    if (!temp.valid())
    {
        std::cerr << "velmar-desk: cannot create a private temporary folder\n";
        return 1;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    return velmartools::renderDesk(options);
}
