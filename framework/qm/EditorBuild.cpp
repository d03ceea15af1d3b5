// qm::Editor construction: reading the identifier list, the grid, the control kinds and their
// bindings, the size rule and the start of the refresh timer.
//
// Grammar of one entry of the identifier list:
//   "#text"            section heading (no grid cell)
//   "!id"              header power button (no grid cell); the last one wins
//   "_"                empty grid cell
//   "*label:id1,id2"   action button resetting the listed parameters to their defaults
//   "[" mark id ">companion" "]"   parameter cell; every part but id optional, where mark is one of
//       "=" combo box whatever the choice count, "~" inverted two-way / three-way button,
//       "|" tall cell (vertical slider), "?" locked knob; ">" adds an off switch to a non-choice
//       parameter; "[" opens and "]" closes a bracket group. A bool parameter is a two-way
//       button reading its own value text.
#include "Editor.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace qm
{
namespace
{
constexpr int kNameChars = 64;           // longest parameter name shown in a label
constexpr float kLabelFontHeight = 13.0f;
constexpr int kTextBoxWidth = 76;
constexpr int kTextBoxHeight = 18;
constexpr int kHeadingGap = 10;          // space above every heading but a leading one
constexpr int kHeadingHeight = 30;       // a heading's share of the grid height
constexpr int kExtraWidth = 260;         // left column 190 + meter column 70
constexpr int kMinHeight = 220;
constexpr int kGroupMargin = 7;          // extra height when bracket groups draw frames
const juce::Colour kSliderBackground{0xff3a3f4d};

bool isCellEntry(const juce::String& entry)
{
    return !entry.startsWithChar('#') && !entry.startsWithChar('!');
}

// The mark characters of a parameter cell.
constexpr juce::juce_wchar kComboMark = '=';    // a choice shown as a combo box whatever its count
constexpr juce::juce_wchar kInvertedMark = '~'; // a two-way button inverted, or a three-way button
constexpr juce::juce_wchar kTallMark = '|';     // a tall cell; a number becomes a vertical slider
constexpr juce::juce_wchar kLockedMark = '?';   // a knob that starts locked

/** A parameter cell entry taken apart: "[" mark id ">companion" "]", every part but id optional. */
struct CellEntry
{
    juce::String paramId;
    juce::String companionId;
    juce::juce_wchar mark = 0; ///< one of the marks above, or 0
    bool opensGroup = false;
    bool closesGroup = false;
};

CellEntry parseCellEntry(juce::String entry)
{
    CellEntry cell;
    if (entry.startsWithChar('['))
    {
        entry = entry.substring(1);
        cell.opensGroup = true;
    }
    if (entry.endsWithChar(']'))
    {
        entry = entry.length() < 2 ? juce::String() : entry.dropLastCharacters(1);
        cell.closesGroup = true;
    }

    // Only one mark is recognised, so marks never combine.
    const juce::juce_wchar marks[] = {kComboMark, kInvertedMark, kTallMark, kLockedMark};
    if (entry.isNotEmpty() && std::find(std::begin(marks), std::end(marks), entry[0]) != std::end(marks))
    {
        cell.mark = entry[0];
        entry = entry.substring(1);
    }

    // Without ">" the whole rest is the parameter id.
    cell.paramId = entry.upToFirstOccurrenceOf(">", false, false);
    if (entry.containsChar('>'))
        cell.companionId = entry.fromFirstOccurrenceOf(">", false, false);
    return cell;
}
} // namespace

Editor::Editor(juce::AudioProcessor& processorToUse, juce::AudioProcessorValueTreeState& stateToUse,
               juce::StringArray ids, juce::String titleText, juce::String subtitleText,
               std::function<float()> meterValueSource, float meterFullScale,
               std::function<juce::String()> meterTextSource, juce::Image logoImage)
    : juce::AudioProcessorEditor(processorToUse),
      state(&stateToUse),
      logo(std::move(logoImage)),
      title(std::move(titleText))
{
    setLookAndFeel(&look);
    mainMeter.value = std::move(meterValueSource);
    mainMeter.fullScale = meterFullScale;
    mainMeter.text = std::move(meterTextSource);
    mainMeter.caption = std::move(subtitleText);
    // The meters and the overlay layer come first, so every control lies above them.
    addAndMakeVisible(mainMeter);
    addAndMakeVisible(overlayLayer);

    columns = juce::jlimit(1, kMaxColumns,
                           static_cast<int>(std::count_if(ids.begin(), ids.end(), isCellEntry)));

    int col = 0;
    int y = 0;
    int rowHeight = kRowHeight;
    auto wrap = [&] {
        col = 0;
        y += rowHeight;
        rowHeight = kRowHeight;
    };
    auto takeCell = [&] {
        if (++col == columns)
            wrap();
    };

    for (const auto& entry : ids)
    {
        if (entry.startsWithChar('#'))
        {
            if (col > 0)
                wrap();
            if (!(y == 0 && sections.empty()))
                y += kHeadingGap;
            sections.push_back({entry.substring(1), y});
            y += kHeadingHeight;
        }
        else if (entry.startsWithChar('!'))
        {
            createPowerButton(entry.substring(1));
        }
        else if (entry == "_")
        {
            takeCell();
        }
        else if (entry.startsWithChar('*'))
        {
            addActionCell(entry, col * kCellWidth, y);
            takeCell();
        }
        else
        {
            addParameterCell(entry, col * kCellWidth, y, rowHeight);
            takeCell();
        }
    }
    if (col > 0)
        y += rowHeight;

    // JUCE hands a child the parent's look only when it paints; widgets that cache colours when
    // their look changes (slider text boxes, combo box labels) were built before they had a parent,
    // so tell them once that their look is now this editor's.
    sendLookAndFeelChange();

    if (std::getenv("QM_NEON") != nullptr)
        setNeonBackdrop(false);

    setSize(columns * kCellWidth + kExtraWidth,
            std::max(kMinHeight, y + kChromeHeight + (groups.empty() ? 0 : kGroupMargin)));
    startTimer(kTimerMs);
}

Editor::~Editor()
{
    stopTimer();
    setLookAndFeel(nullptr);
}

Editor::Control* Editor::findControl(const juce::String& paramId) const
{
    for (auto* control : controls)
        if (control->paramId == paramId)
            return control;
    return nullptr;
}

void Editor::addActionCell(const juce::String& entry, int x, int y)
{
    auto* control = controls.add(new Control());
    control->x = x;
    control->y = y;
    const auto body = entry.substring(1);
    const auto label = body.upToFirstOccurrenceOf(":", false, false);
    juce::StringArray ids;
    if (body.containsChar(':'))
        ids = juce::StringArray::fromTokens(body.fromFirstOccurrenceOf(":", false, false), ",", "");
    bindActionButton(*control, label, ids);
}

void Editor::addParameterCell(const juce::String& entry, int x, int y, int& rowHeight)
{
    const auto cell = parseCellEntry(entry);
    const bool tall = cell.mark == kTallMark;

    auto& control = *controls.add(new Control());
    control.x = x;
    control.y = y;
    control.paramId = cell.paramId;
    joinGroups(control, cell.opensGroup, cell.closesGroup);
    if (tall)
    {
        control.height = kTallControlHeight;
        rowHeight = kTallRowHeight;
    }

    // An identifier that names no parameter leaves its cell empty: no label, no widget.
    auto* parameter = state->getParameter(cell.paramId);
    if (parameter == nullptr)
        return;

    control.nameLabel.setText(parameter->getName(kNameChars), juce::dontSendNotification);
    control.nameLabel.setJustificationType(juce::Justification::centred);
    control.nameLabel.setFont(font(kLabelFontHeight));
    addAndMakeVisible(control.nameLabel);

    // A choice ignores a companion, "|" and "?"; a bool is a switch whatever its marks.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
        addChoiceWidget(control, *choice, cell.mark == kComboMark, cell.mark == kInvertedMark);
    else if (auto* toggle = dynamic_cast<juce::AudioParameterBool*>(parameter))
        bindToggle(control, *toggle);
    else
        addSlider(control, tall, cell.mark == kLockedMark,
                  cell.companionId.isEmpty() ? nullptr : state->getParameter(cell.companionId));
}

void Editor::joinGroups(Control& control, bool opensGroup, bool closesGroup)
{
    const int index = controls.indexOf(&control);
    if (opensGroup)
    {
        groups.emplace_back(index, index);
        groupOpen = true;
    }
    if (groupOpen)
    {
        control.grouped = true;
        groups.back().second = index;
    }
    if (closesGroup)
        groupOpen = false;
}

void Editor::addChoiceWidget(Control& control, juce::AudioParameterChoice& choice, bool asCombo, bool inverted)
{
    const int choiceCount = choice.choices.size();
    const bool threeWay = choiceCount == 3 && inverted;
    if (asCombo || (choiceCount != 2 && !threeWay))
    {
        control.combo = std::make_unique<juce::ComboBox>();
        control.combo->addItemList(choice.choices, 1);
        addAndMakeVisible(*control.combo);
        control.comboAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
            *state, control.paramId, *control.combo);
    }
    else if (threeWay)
    {
        bindThreeWay(control, choice);
    }
    else
    {
        bindTwoWay(control, choice, inverted);
    }
}

void Editor::addSlider(Control& control, bool tall, bool locked, juce::RangedAudioParameter* companion)
{
    control.slider = std::make_unique<juce::Slider>(tall ? juce::Slider::LinearVertical
                                                         : juce::Slider::RotaryHorizontalVerticalDrag,
                                                    juce::Slider::TextBoxBelow);
    auto& slider = *control.slider;
    if (tall)
    {
        slider.setColour(juce::Slider::trackColourId, kCyan);
        slider.setColour(juce::Slider::backgroundColourId, kSliderBackground);
        slider.setColour(juce::Slider::thumbColourId, kCream);
    }
    // The off switch takes the text box's place.
    if (companion == nullptr)
        slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, kTextBoxWidth, kTextBoxHeight);
    else
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible(slider);
    control.sliderAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(*state, control.paramId, slider);

    if (locked)
        lockKnob(control);
    if (companion != nullptr)
        addOffSwitch(control, *companion);
}
} // namespace qm
