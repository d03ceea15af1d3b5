// QM Automix's window.
#include "AutomixEditor.h"

#include "AutomixProcessor.h"

namespace automix
{
AutomixEditor::AutomixEditor(AutomixProcessor& processor) : juce::AudioProcessorEditor(processor)
{
    setSize(480, 300);
}

void AutomixEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
}
} // namespace automix
