// QM Automix's window: its controls, the name field against the processor's names, the status
// line, the group's share meter, and snapshots (with a channel, and publishing nothing) written
// to the test artefacts for a person to look at.
#include "automix/AutomixEditor.h"
#include "automix/AutomixProcessor.h"
#include "qm/ChannelTableWriter.h"
#include "qm/Palette.h"
#include "qm/ScaledEditor.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace
{
using automix::AutomixEditor;
using automix::AutomixProcessor;

constexpr double kRate = 48000.0;
// At kRate a block lasts 256 / 48000 s, about 5.3 ms, so 100 blocks carry about 0.53 s of sound
// and 200 blocks about 1.07 s.
constexpr int kBlock = 256;

// Takes the parameter's plain value, such as 3.0f for a weight in dB, and converts it because
// setValueNotifyingHost expects 0 to 1. The id must exist: the pointer is used unchecked.
void setParameter(AutomixProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters().getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

/** A processor with its window, deleted as a host would. */
struct Window
{
    Window()
    {
        // Prepared before the editor is built, so the window opens on a processor that has already
        // tried to get its channel.
        processor.prepareToPlay(kRate, kBlock);
        editor = std::make_unique<AutomixEditor>(processor);
    }
    ~Window()
    {
        // The processor has to hear of the deletion while the editor still exists; only then is
        // the editor destroyed.
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    // Declared before the editor, which refers to it and so must not outlive it.
    AutomixProcessor processor;
    std::unique_ptr<AutomixEditor> editor;
};

/** One block of level on each processor's microphone: the loud one talks, the others hear it. */
void talk(const std::vector<AutomixProcessor*>& mics, size_t talking, int blocks)
{
    const auto voice = testsignals::talker(180.0, 700.0, 1900.0, 0.3f, kBlock * blocks, kRate, 3);
    juce::MidiBuffer midi;
    // Blocks form the outer loop so that all the microphones advance together, as on a running
    // desk. Playing one microphone to its end first would leave the others without current powers
    // to share against.
    for (int b = 0; b < blocks; ++b)
    {
        for (size_t m = 0; m < mics.size(); ++m)
        {
            // A fresh buffer for each microphone, since processBlock works in place and would
            // otherwise hand its output on to the next one.
            juce::AudioBuffer<float> buffer(1, kBlock);
            // The factor 0.05 is about 26 dB down, a power ratio of 0.0025. Between two equally
            // weighted channels of a group the talker's share settles near 1 / 1.0025, or 0.998.
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample(0, i, (m == talking ? 1.0f : 0.05f) * voice[static_cast<size_t>(b * kBlock + i)]);
            mics[m]->processBlock(buffer, midi);
        }
    }
}

juce::Image snapshot(juce::Component& window, const juce::String& name)
{
    // At scale 1.0 a pixel of the image has the same coordinates as the point in the component,
    // which lets a caller check colours by position.
    auto image = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f).convertedToFormat(juce::Image::ARGB);
    juce::File folder(VELMAR_TEST_ARTEFACTS);
    folder.createDirectory();
    auto file = folder.getChildFile(name + ".png");
    // FileOutputStream appends to an existing file, so a picture from an earlier run has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
    return image;
}

TEST(AutomixEditor, ThePanelHoldsTheChannelsControls)
{
    Window w;
    auto& panel = *w.editor->panel;
    EXPECT_NE(panel.findControl(automix::params::id(automix::params::group))->combo, nullptr);
    EXPECT_EQ(panel.findControl(automix::params::id(automix::params::mode))->button->getButtonText(), "Automix");
    EXPECT_NE(panel.findControl(automix::params::id(automix::params::weight))->slider, nullptr);
    auto& eqOff = *panel.findControl(automix::params::id(automix::params::eqOff))->button;
    EXPECT_EQ(eqOff.getButtonText(), "Off");
    // Calls the handler directly, so the test needs no mouse event.
    eqOff.onClick();
    EXPECT_EQ(w.processor.parameters().getRawParameterValue(automix::params::id(automix::params::eqOff))->load(), 1.0f);

    EXPECT_EQ(w.editor->getWidth(), panel.getWidth());
    EXPECT_EQ(w.editor->getHeight(), panel.getHeight() + AutomixEditor::kMeterStripHeight);
    EXPECT_TRUE(w.editor->getLocalBounds().contains(w.editor->shareMeter.getBounds()));
    EXPECT_FALSE(w.editor->nameField.getBounds().intersects(w.editor->status.getBounds()));
    EXPECT_LE(w.editor->status.getRight(), qm::Editor::kLeftColumn);
}

TEST(AutomixEditor, TheNameFieldEditsTheTypedNameAndShowsThePublishedOneWhenEmpty)
{
    Window w;
    auto& field = w.editor->nameField;
    EXPECT_EQ(field.getText(), "");
    // With neither a typed name nor a track name, the name comes from the channel, counted from
    // one: channel 0 gives Mic 1.
    EXPECT_EQ(field.placeholder(), "Mic 1");

    juce::AudioProcessor::TrackProperties track;
    track.name = "Podium";
    w.processor.updateTrackProperties(track);
    w.editor->refresh();
    EXPECT_EQ(field.placeholder(), "Podium");

    // Setting the text without a change message leaves the processor alone; the return key below
    // hands the name over. The outer spaces are dropped, and the typed name takes precedence over
    // the track's.
    field.setText("  Ana  ", false);
    field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(w.processor.talkerName(), "Ana");
    EXPECT_EQ(w.processor.publishedName(), "Ana");
    EXPECT_EQ(field.getText(), "Ana") << "the field shows the name as the processor keeps it";

    // A name restored by the host shows up; clearing the field hands the name back to the track.
    w.processor.setTalkerName("Ben");
    w.editor->refresh();
    EXPECT_EQ(field.getText(), "Ben");
    field.setText({}, false);
    field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(w.processor.publishedName(), "Podium");

    // The table's name slot bounds what can be typed.
    field.insertTextAtCaret(juce::String::repeatedString("x", 60));
    // Sixty characters must exceed the limit for this to hold; a name slot longer than that needs
    // a longer string above.
    EXPECT_EQ(field.getText().length(), qm::ChannelTable::kNameLength);
}

TEST(AutomixEditor, TheStatusNamesTheChannelAndTheMeterShowsTheLiveChannelsOfTheGroup)
{
    Window w;
    AutomixProcessor second, otherGroup;
    for (auto* p : {&second, &otherGroup})
        p->prepareToPlay(kRate, kBlock);
    second.setTalkerName("Ben");
    // Value 1 selects group B, while the other two stay in group A. All three play, yet the meter
    // must list only two.
    setParameter(otherGroup, automix::params::id(automix::params::group), 1.0f);
    talk({&w.processor, &second, &otherGroup}, 0, 100);
    w.editor->refresh();

    EXPECT_EQ(w.editor->statusText(), juce::String::fromUTF8("Channel 1 \xc2\xb7 group A"));
    EXPECT_EQ(w.editor->status.findColour(juce::Label::textColourId), qm::kCream);
    const auto& meter = w.editor->shareMeter;
    ASSERT_EQ(meter.size(), 2u);
    EXPECT_EQ(meter.bar(0).label, "Mic 1");
    EXPECT_TRUE(meter.bar(0).highlighted);
    EXPECT_EQ(meter.bar(1).label, "Ben");
    EXPECT_FALSE(meter.bar(1).highlighted);
    EXPECT_GT(meter.level(0), meter.level(1)) << "the talking microphone holds the larger share";
    EXPECT_TRUE(meter.caption.endsWith("group A"));

    // Moving to group B leaves Ben behind and joins otherGroup. The meter has two bars before and
    // after, so the key of the second bar is what proves the change.
    setParameter(w.processor, automix::params::id(automix::params::group), 1.0f);
    talk({&w.processor, &second, &otherGroup}, 0, 4);
    w.editor->refresh();
    EXPECT_EQ(w.editor->statusText(), juce::String::fromUTF8("Channel 1 \xc2\xb7 group B"));
    ASSERT_EQ(meter.size(), 2u);
    EXPECT_EQ(meter.bar(1).key, otherGroup.channel());
}

TEST(AutomixEditor, WithoutAChannelTheWindowSaysWhyAndShowsNoShare)
{
    // Occupies every channel with a current heartbeat before the window's processor looks for one.
    // Declared first, the writer also outlives that processor.
    qm::ChannelTableWriter other;
    for (int c = 0; c < qm::ChannelTable::kChannels; ++c)
        other.setChannel(c, 1, 0.1f, "Other desk", juce::Time::getMillisecondCounter());
    Window w;
    w.editor->refresh();
    EXPECT_EQ(w.editor->status.getText(), w.processor.problem());
    EXPECT_TRUE(w.editor->status.getText().contains("all 64 channels"));
    EXPECT_EQ(w.editor->status.findColour(juce::Label::textColourId), qm::kOrange);
    EXPECT_EQ(w.editor->shareMeter.size(), 0u);
    EXPECT_EQ(w.editor->shareMeter.emptyText, w.processor.problem()); // whole, where there is room
    EXPECT_EQ(w.editor->nameField.placeholder(), "");

    // createEditor returns the scaled wrapper around the editor, whereas Window builds the bare
    // AutomixEditor.
    std::unique_ptr<juce::AudioProcessorEditor> window(w.processor.createEditor());
    ASSERT_NE(dynamic_cast<qm::ScaledEditor*>(window.get()), nullptr);
    window->setSize(window->getWidth(), window->getHeight());
    snapshot(*window, "automix-window-no-channel");
    w.processor.editorBeingDeleted(window.get());
}

TEST(AutomixEditor, SnapshotOfAWindowInAGroupOfFour)
{
    std::array<AutomixProcessor, 4> mics;
    // The empty second name leaves that microphone to the name it gets without a typed one.
    const std::array<const char*, 4> names{"Ada", "", "Cora", "Dev"};
    std::vector<AutomixProcessor*> all;
    for (size_t m = 0; m < mics.size(); ++m)
    {
        mics[m].prepareToPlay(kRate, kBlock);
        mics[m].setTalkerName(names[m]);
        all.push_back(&mics[m]);
    }
    setParameter(mics[0], automix::params::id(automix::params::weight), 3.0f);
    talk(all, 0, 200);

    std::unique_ptr<juce::AudioProcessorEditor> window(mics[0].createEditor());
    auto& inner = dynamic_cast<AutomixEditor&>(*dynamic_cast<qm::ScaledEditor&>(*window).inner);
    // No message loop runs during the test, so the panel's timer callback and the refresh are
    // called by hand before the picture is taken.
    for (int tick = 0; tick < 3; ++tick)
    {
        inner.panel->timerCallback();
        inner.refresh();
    }
    const auto image = snapshot(*window, "automix-window");
    EXPECT_EQ(inner.shareMeter.size(), 4u);

    // The name field is drawn in the panel's colours.
    const auto field = window->getLocalArea(&inner.nameField, inner.nameField.getLocalBounds());
    // Four pixels in from the right edge at mid-height lies clear of the short name at the left,
    // so the pixel shows the background.
    EXPECT_EQ(image.getPixelAt(field.getRight() - 4, field.getCentreY()), qm::kPanel);
    mics[0].editorBeingDeleted(window.get());
}
} // namespace
