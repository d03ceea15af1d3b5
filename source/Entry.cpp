// The host's entry: one new processor per plug-in instance.
#include "Plugin.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmarPlugin();
}
