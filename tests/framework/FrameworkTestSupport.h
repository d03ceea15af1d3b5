// The framework's own small test parameter set (not Velmar's) and helpers to build panels, send
// synthetic mouse events and render snapshots.
#pragma once

#include "qm/Editor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qmtest
{
/** A bare processor with an APVTS of floats and 2-, 3- and 4-choice parameters, including a
    3-choice with "Off", a choice whose second choice is "Off" (a companion) and a plain float
    companion. */
class TestProcessor : public juce::AudioProcessor
{
public:
    TestProcessor()
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("In", juce::AudioChannelSet::stereo())
                                   .withOutput("Out", juce::AudioChannelSet::stereo())),
          state(*this, nullptr, "QMTEST", layout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        using Choice = juce::AudioParameterChoice;
        using Float = juce::AudioParameterFloat;
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add(std::make_unique<Choice>(juce::ParameterID{"bypass", 1}, "Bypass",
                                       juce::StringArray{"Active", "Bypass"}, 0));
        l.add(std::make_unique<Choice>(juce::ParameterID{"group", 1}, "Group",
                                       juce::StringArray{"A", "B", "C", "D"}, 0));
        l.add(std::make_unique<Float>(juce::ParameterID{"amount", 1}, "Amount",
                                      juce::NormalisableRange<float>(0.0f, 100.0f, 1.0f), 100.0f));
        l.add(std::make_unique<Float>(juce::ParameterID{"tol", 1}, "Tolerance",
                                      juce::NormalisableRange<float>(0.0f, 100.0f, 1.0f), 50.0f));
        l.add(std::make_unique<Float>(juce::ParameterID{"speed", 1}, "Speed",
                                      juce::NormalisableRange<float>(1.0f, 20.0f, 0.1f), 8.0f));
        l.add(std::make_unique<Float>(juce::ParameterID{"boost", 1}, "Max Boost",
                                      juce::NormalisableRange<float>(0.0f, 18.0f, 0.1f), 12.0f));
        l.add(std::make_unique<Float>(juce::ParameterID{"cut", 1}, "Max Cut",
                                      juce::NormalisableRange<float>(0.0f, 18.0f, 0.1f), 12.0f));
        l.add(std::make_unique<Choice>(juce::ParameterID{"reset", 1}, "Reset",
                                       juce::StringArray{"Reset", "Resetting"}, 0));
        l.add(std::make_unique<Choice>(juce::ParameterID{"mode", 1}, "Mode",
                                       juce::StringArray{"Low", "Mid", "High"}, 0));
        l.add(std::make_unique<Choice>(juce::ParameterID{"duck", 1}, "Duck",
                                       juce::StringArray{"Off", "Soft", "Hard"}, 0));
        l.add(std::make_unique<Choice>(juce::ParameterID{"gate", 1}, "Gate",
                                       juce::StringArray{"On", "Off"}, 0));
        l.add(std::make_unique<Float>(juce::ParameterID{"mute", 1}, "Mute",
                                      juce::NormalisableRange<float>(0.0f, 1.0f), 0.0f));
        l.add(std::make_unique<Float>(juce::ParameterID{"trim", 1}, "Trim",
                                      juce::NormalisableRange<float>(-12.0f, 12.0f, 0.1f), 0.0f));
        l.add(std::make_unique<Float>(juce::ParameterID{"mix", 1}, "Mix",
                                      juce::NormalisableRange<float>(0.0f, 100.0f, 1.0f), 50.0f));
        return l;
    }

    const juce::String getName() const override { return "qm test"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    /** The parameter's value in its own range (a choice index for choices). */
    float raw(const char* id) { return state.getRawParameterValue(id)->load(); }

    /** Sets a parameter in its own range, as a host would. */
    void set(const char* id, float value)
    {
        auto* parameter = state.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    juce::AudioProcessorValueTreeState state;
};

/** A processor with one panel built on it; deletes the panel as a host would. */
struct Panel
{
    explicit Panel(const juce::StringArray& ids, juce::String title = "Testbench")
    {
        processor.setPlayConfigDetails(2, 2, 44100.0, 512);
        editor = std::make_unique<qm::Editor>(
            processor, processor.state, ids, std::move(title), "EQ", [this] { return meterInput; }, 18.0f,
            nullptr, 0, 0);
    }
    ~Panel()
    {
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    qm::Editor::Control& control(const juce::String& id) { return *editor->findControl(id); }

    TestProcessor processor;
    float meterInput = 0.0f;
    std::unique_ptr<qm::Editor> editor;
};

/** A synthetic mouse event at pos on component c. */
inline juce::MouseEvent mouseAt(juce::Component& c, juce::Point<int> pos)
{
    const auto p = pos.toFloat();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                            juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

/** The PNG folder of the test run (build/test-artefacts). */
inline juce::File artefactFolder()
{
    juce::File folder(VELMAR_TEST_ARTEFACTS);
    folder.createDirectory();
    return folder;
}

/** Renders a component and writes it as a PNG into the artefact folder. */
inline juce::Image snapshot(juce::Component& c, const juce::String& name)
{
    auto image = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f)
                     .convertedToFormat(juce::Image::ARGB);
    auto file = artefactFolder().getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
    return image;
}

/** The 32-bit ARGB word of a pixel. */
inline juce::uint32 argb(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}
} // namespace qmtest
