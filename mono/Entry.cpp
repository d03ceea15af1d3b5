// The mono LV2's entry: one new processor with mono buses per plug-in instance. Defined here, it is
// the entry this module links to, and the shared code's own (stereo) one is never pulled out of its
// archive.
#include "Processor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new velmar::VelmarProcessor(juce::AudioChannelSet::mono());
}
