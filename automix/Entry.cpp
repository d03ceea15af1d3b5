// The host's entry: one new automixer channel per plug-in instance.
#include "AutomixProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new automix::AutomixProcessor();
}
