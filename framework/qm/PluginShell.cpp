// The shared answers of every Quillmoor plug-in.
#include "qm/PluginShell.h"

#include "qm/ScaledEditor.h"

namespace qm
{
PluginShell::PluginShell(const BusesProperties& buses, const juce::String& pluginName, int periodMs)
    : juce::AudioProcessor(buses), housekeepingPeriodMs(periodMs), name(pluginName)
{
}

PluginShell::~PluginShell()
{
    stopTimer();
}

juce::AudioProcessorEditor* PluginShell::createEditor()
{
    return new ScaledEditor(*this, createWindow());
}
} // namespace qm
