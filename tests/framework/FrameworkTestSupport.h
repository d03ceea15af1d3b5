// The framework's own small test parameter set (not Velmar's) and helpers to build panels, send
// synthetic mouse events and render snapshots.
#pragma once

#include "qm/Editor.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include <dlfcn.h>

namespace qmtest
{
/** A bare processor with an APVTS of floats and 2-, 3- and 4-choice parameters, including a
    3-choice with "Off", a choice whose second choice is "Off" (a companion), a plain float
    companion and a switch. */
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
        l.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"solo", 1}, "Solo", false));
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

/** The client logo of the test panels: a 360-pixel square filled to its edges, so its drawn box
    shows exactly where the panel placed it. */
inline juce::Image testLogo()
{
    juce::Image logo(juce::Image::ARGB, 360, 360, false);
    logo.clear(logo.getBounds(), juce::Colour(0xff7a4fd0));
    return logo;
}

/** A processor with one panel built on it; deletes the panel as a host would. */
struct Panel
{
    explicit Panel(const juce::StringArray& ids, juce::String title = "Testbench")
    {
        processor.setPlayConfigDetails(2, 2, 44100.0, 512);
        editor = std::make_unique<qm::Editor>(
            processor, processor.state, ids, std::move(title), "EQ", [this] { return meterInput; }, 18.0f,
            nullptr, testLogo());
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

/** Every TooltipWindow in the component's hierarchy, the component included. */
inline std::vector<juce::TooltipWindow*> tooltipWindowsIn(juce::Component& root)
{
    std::vector<juce::TooltipWindow*> found;
    if (auto* tooltip = dynamic_cast<juce::TooltipWindow*>(&root))
        found.push_back(tooltip);
    for (auto* child : root.getChildren())
        for (auto* tooltip : tooltipWindowsIn(*child))
            found.push_back(tooltip);
    return found;
}

/** Makes X errors harmless, as every host does: JUCE leaves the handler to the host when it is
    not a stand-alone application, and Xlib's default one ends the process. Without a window
    manager (Xvfb) a new window's hints name atoms that do not exist. */
inline void ignoreXErrors()
{
    using Handler = int (*)(void* display, void* event);
    using SetHandler = Handler (*)(Handler);
    if (void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        if (auto set = reinterpret_cast<SetHandler>(::dlsym(x11, "XSetErrorHandler")))
            set([](void*, void*) { return 0; });
}

/** Puts window on the screen with the keyboard focus, rests the pointer on the centre of target
    and waits, dispatching events, until tooltip shows text there (or a few seconds pass). The
    tooltip's bounds tell which text it shows: the look sizes them to the text at the pointer.
    Needs a display (the tests run under Xvfb). */
inline ::testing::AssertionResult hoverUntilTooltipShows(juce::Component& window, juce::Component& target,
                                                         juce::TooltipWindow& tooltip, const juce::String& text)
{
    auto* messages = juce::MessageManager::getInstance();
    if (!window.isOnDesktop())
    {
        ignoreXErrors();
        window.setTopLeftPosition(40, 40);
        window.addToDesktop(0);
        window.setVisible(true);
        messages->runDispatchLoopUntil(200); // let the window map before it takes the focus
        window.toFront(true);
        messages->runDispatchLoopUntil(100);
    }
    // The pointer itself goes there (the tooltip asks for its live position), and the move is
    // handed to the window as the windowing system would: Xvfb sends no event for a warp.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto centre = target.getScreenBounds().getCentre();
    mouse.setScreenPosition(centre.toFloat());
    if (auto* peer = window.getPeer())
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                               window.getLocalPoint(nullptr, centre).toFloat(), juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::Time::currentTimeMillis());

    auto* parent = tooltip.getParentComponent();
    juce::Rectangle<int> expected;
    for (int waited = 0; waited < 4000; waited += 50)
    {
        messages->runDispatchLoopUntil(50);
        const auto at = mouse.getScreenPosition().roundToInt();
        expected = parent == nullptr ? juce::Rectangle<int>()
                                     : tooltip.getLookAndFeel().getTooltipBounds(
                                           text, parent->getLocalPoint(nullptr, at), parent->getLocalBounds());
        if (tooltip.isVisible() && tooltip.getBounds() == expected)
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "tooltip " << (tooltip.isVisible() ? "shows" : "hidden") << " at "
                                         << tooltip.getBounds().toString() << ", expected \"" << text << "\" at "
                                         << expected.toString();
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
