// The host's entry: one new processor per plug-in instance.
#include "Processor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new velmar::VelmarProcessor();
}
