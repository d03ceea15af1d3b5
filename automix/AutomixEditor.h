// QM Automix's window: the framework panel with the channel's controls, its name field and status
// in the panel's left column, and below it the share meter of the channel's group.
#pragma once

#include "qm/Editor.h"
#include "qm/ShareMeter.h"
#include "qm/TextField.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace automix
{
class AutomixProcessor;

class AutomixEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit AutomixEditor(AutomixProcessor& processor);
    ~AutomixEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** One refresh tick (the timer's); public so tests and pictures can step it. */
    void refresh();

    /** "Channel 3 · group A" while a channel is held, else why nothing is published. */
    juce::String statusText() const;

    static constexpr int kMeterStripHeight = 170;
    static constexpr int kRefreshMs = 33;
    /** Attenuation shown by a full gain meter. */
    static constexpr float kGainMeterRangeDb = 24.0f;

    AutomixProcessor& automix;
    std::unique_ptr<qm::Editor> panel;
    juce::Label nameCaption;
    qm::TextField nameField;
    juce::Label status;
    qm::ShareMeter shareMeter;

private:
    void timerCallback() override { refresh(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AutomixEditor)
};

/** The plug-in's window, unscaled. */
juce::AudioProcessorEditor* makeWindow(AutomixProcessor& processor);
} // namespace automix
