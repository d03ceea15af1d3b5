// QM Automix's window.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace automix
{
class AutomixProcessor;

class AutomixEditor : public juce::AudioProcessorEditor
{
public:
    explicit AutomixEditor(AutomixProcessor& processor);
    void paint(juce::Graphics& g) override;
};
} // namespace automix
