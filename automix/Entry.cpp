// The host's entry: one new automixer channel per plug-in instance.
#include "automix/AutomixProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new automix::AutomixProcessor();
}
