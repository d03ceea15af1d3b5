// QM Automix's window: builds the panel from the processor's parameters and follows the channel,
// its name and its group's shares on a timer.
#include "automix/AutomixEditor.h"

#include "automix/AutomixProcessor.h"
#include "qm/ChannelTable.h"
#include "qm/Palette.h"

#include <cmath>

namespace automix
{
namespace
{
// The panel's left column (the framework leaves it to a logo) holds the name and the status.
constexpr int kColumnInset = 14;
constexpr int kColumnWidth = qm::Editor::kLeftColumn - 2 * kColumnInset;
constexpr int kCaptionTop = 54;
constexpr int kFieldTop = 74;
constexpr int kFieldHeight = 28;
constexpr int kStatusTop = 112;
constexpr int kMeterInset = 16;
constexpr float kSilentGain = 1.0e-4f; // -80 dB: beyond any meter's range

/** The gain meter's reading: the attenuation applied, in dB (the panel's meter hangs down). */
float attenuationDb(AutomixProcessor& processor)
{
    if (processor.parameters().getRawParameterValue(params::id(params::mode))->load() > 0.5f)
        return 0.0f; // publishing only: the audio is left alone
    return -20.0f * std::log10(std::max(processor.gain(), kSilentGain));
}

juce::String groupLetter(AutomixProcessor& processor)
{
    const auto* group = dynamic_cast<const juce::AudioParameterChoice*>(processor.parameters().getParameter(params::id(params::group)));
    return group != nullptr ? group->getCurrentChoiceName() : juce::String();
}
} // namespace

AutomixEditor::AutomixEditor(AutomixProcessor& processor) : juce::AudioProcessorEditor(processor), automix(processor)
{
    juce::StringArray panelIds;
    for (const auto& row : params::kAll)
        panelIds.add(row.id);
    panel = std::make_unique<qm::Editor>(
        processor, processor.parameters(), panelIds, "QM Automix", "GAIN",
        [&processor] { return attenuationDb(processor); }, kGainMeterRangeDb,
        [this] {
            // Rounded before the sign, so a gain a hair under one reads "0.0 dB", not "-0.0 dB".
            const float shown = std::round(panel->mainMeter.level() * 10.0f) / 10.0f;
            return juce::String(shown > 0.0f ? -shown : 0.0f, 1) + " dB";
        },
        juce::Image());
    addAndMakeVisible(*panel);

    nameCaption.setText("TALKER NAME", juce::dontSendNotification);
    nameCaption.setFont(qm::font(11.0f, true));
    nameCaption.setColour(juce::Label::textColourId, qm::kCyan);
    addAndMakeVisible(nameCaption);

    nameField.setLookAndFeel(&panel->look);
    nameField.setMaxBytes(qm::ChannelTable::kNameLength);
    nameField.setTooltip("The name Velmar shows for this voice. Empty: the track's name, or \"Mic n\".");
    nameField.onCommit = [this](const juce::String& text) {
        automix.setTalkerName(text);
        nameField.setText(automix.talkerName(), false); // as kept: trimmed and cut to fit
    };
    addAndMakeVisible(nameField);

    status.setFont(qm::font(12.0f));
    status.setJustificationType(juce::Justification::topLeft);
    status.setMinimumHorizontalScale(1.0f);
    addAndMakeVisible(status);

    shareMeter.source = [this] {
        std::vector<qm::ShareMeter::Bar> bars;
        for (const auto& member : automix.groupMembers())
            bars.push_back({member.channel,
                            member.name.isNotEmpty() ? member.name : "Mic " + juce::String(member.channel + 1),
                            member.share, member.self});
        return bars;
    };
    addAndMakeVisible(shareMeter);

    setSize(panel->getWidth(), panel->getHeight() + kMeterStripHeight);
    refresh();
    startTimer(kRefreshMs);
}

AutomixEditor::~AutomixEditor()
{
    stopTimer();
    nameField.setLookAndFeel(nullptr);
}

juce::String AutomixEditor::statusText() const
{
    const int held = automix.channel();
    if (held < 0)
        return automix.problem();
    return "Channel " + juce::String(held + 1) + juce::String::fromUTF8(" \xc2\xb7 group ") + groupLetter(automix);
}

void AutomixEditor::refresh()
{
    nameField.setPlaceholder(automix.publishedName());
    nameField.showText(automix.talkerName());

    const auto text = statusText();
    if (status.getText() != text)
    {
        status.setText(text, juce::dontSendNotification);
        status.setTooltip(text); // the whole reason, should a long one not fit the column
        status.setColour(juce::Label::textColourId, automix.channel() < 0 ? qm::kOrange : qm::kCream);
    }
    shareMeter.caption = "Share of group " + groupLetter(automix);
    // The meter has no share to show then, and room for the whole reason, which the status
    // column may cut (a refused file's owner and what to do run long).
    shareMeter.emptyText = automix.channel() < 0 ? text : juce::String();
    shareMeter.refresh();
}

void AutomixEditor::paint(juce::Graphics& g)
{
    g.fillAll(qm::kBg);
}

void AutomixEditor::resized()
{
    const int panelHeight = panel->getHeight();
    panel->setBounds(0, 0, panel->getWidth(), panelHeight);
    nameCaption.setBounds(kColumnInset - 3, kCaptionTop, kColumnWidth, 18);
    nameField.setBounds(kColumnInset, kFieldTop, kColumnWidth, kFieldHeight);
    status.setBounds(kColumnInset - 3, kStatusTop, kColumnWidth + 6, panelHeight - kStatusTop - 8);
    shareMeter.setBounds(juce::Rectangle<int>(0, panelHeight, getWidth(), getHeight() - panelHeight).reduced(kMeterInset, 8));
}

juce::AudioProcessorEditor* makeWindow(AutomixProcessor& processor)
{
    return new AutomixEditor(processor);
}
} // namespace automix
