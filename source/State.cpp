// Saving and restoring the plug-in state.
#include "Processor.h"

void VelmarProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto copy = state.copyState();
    if (auto xml = copy.createXml())
        copyXmlToBinary(*xml, destData);
}

void VelmarProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary(data, sizeInBytes))
        if (xml->getTagName().equalsIgnoreCase("QMVelmar"))
            state.replaceState(juce::ValueTree::fromXml(*xml));
    if (auto* reset = state.getParameter("reset"))
        reset->setValueNotifyingHost(0.0f);
}
