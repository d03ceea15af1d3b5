// The processor as the host sees it: its window comes wrapped in the scaled editor.
#pragma once

#include "Processor.h"
#include "qm/ScaledEditor.h"

class VelmarPlugin final : public VelmarProcessor
{
public:
    using VelmarProcessor::VelmarProcessor;

    juce::AudioProcessorEditor* createEditor() override
    {
        return new qm::ScaledEditor(*this, VelmarProcessor::createEditor());
    }
};
