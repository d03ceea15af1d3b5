// qm::Editor: the framework's generic parameter panel. It turns an identifier list into a grid of
// knobs, sliders, combo boxes and buttons bound to an AudioProcessorValueTreeState, draws a header,
// a level meter and optional client overlays, and refreshes itself every 33 ms.
//
// The implementation is split by concern: EditorBuild.cpp (construction and the identifier-list
// grammar), EditorButtons.cpp (button bindings, off switches, locked knobs), EditorRefresh.cpp
// (layout, refresh timer, mouse), EditorPaint.cpp (painting) and NeonBackdrop.cpp (the backdrop).
#pragma once

#include "Look.h"
#include "Palette.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qm
{
/** The client ring drawn around a knob (a RingRef's component): a soft halo whose strength follows
    the smoothed level of its source. The editor places it, shows or hides it, smooths its level
    and repaints it; it never takes the mouse. */
class Ring : public juce::Component
{
public:
    Ring(std::function<float()> valueSource = {}, float scale = 1.0f);

    void paint(juce::Graphics& g) override;

    std::function<float()> source; ///< polled by the editor's timer
    float fullScale = 1.0f;        ///< source value that lights the ring fully
    float level = 0.0f;            ///< smoothed 0..1, written by the editor's timer
    juce::Colour colour = kCyan;   ///< the ring's hue
};

class Editor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    /** One grid cell, owned by controls. Members are destroyed in reverse order, so the
        attachments go before the widgets they drive. */
    struct Control
    {
        int x = 0;        ///< left edge inside the grid: column * 104
        int y = 0;        ///< top edge inside the grid: the running row top
        int height = 122; ///< 122, or 206 for a tall ("|") control
        juce::String paramId; ///< without marks, brackets and companion; empty for an action button
        bool locked = false;  ///< dimmed, ignoring the mouse until clicked ("?")
        bool grouped = false; ///< belongs to a bracket group
        juce::RangedAudioParameter* companion = nullptr; ///< the off-switch parameter, if any
        juce::Label nameLabel;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::ComboBox> combo;
        std::unique_ptr<juce::TextButton> button;
        std::unique_ptr<juce::ParameterAttachment> buttonAttachment;
        bool hasCompanion = false; ///< button is the slider's off switch
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> comboAttachment;
    };

    /** A section heading ("#" entry). */
    struct Section
    {
        juce::String title{};
        int y = 0; ///< the heading's top inside the grid
    };

    /** Enables or disables the sliders (and their off switches) of paramId. The timer acts only
        when the condition's result differs from last; the default 1 matches the enabled state the
        controls are built with, so a condition that stays true never touches them. */
    struct EnableWhen
    {
        juce::String paramId{};
        std::function<bool()> condition{};
        int last = 1;
    };

    /** A text source written onto the button of paramId; a leading "!" makes it a blinking alert. */
    struct ButtonStatus
    {
        juce::String paramId{};
        std::function<juce::String()> text{};
        bool alertShown = false;
        juce::uint8 blinkPhase = 0;
        bool coloursSaved = false;
        juce::Colour savedButtonColour{};
        juce::Colour savedOffTextColour{};
    };

    /** Knob overlay: a level growing backwards from the end of the knob's travel. */
    struct KnobLevel
    {
        juce::String paramId{};
        std::function<float()> source{};
        float level = 0.0f;
    };

    /** Knob overlay: a peak-held value in the knob's own units, orange above the knob's setting. */
    struct KnobThreshold
    {
        juce::String paramId{};
        std::function<float()> source{};
        float level = 0.0f;
    };

    /** Knob overlay: an outer ring filled from the end by source / scale. */
    struct KnobMeter
    {
        juce::String paramId{};
        std::function<float()> source{};
        float scale = 1.0f;
        float level = 0.0f;
    };

    /** A small button beside a control's label. keep is an attachment kept alive with the button
        (typically binding it to a parameter); the editor never touches it. */
    struct MiniRef
    {
        std::unique_ptr<juce::Button> button{};
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> keep{};
        Control* control = nullptr;
    };

    /** A ring around a control's slider. */
    struct RingRef
    {
        std::unique_ptr<Ring> ring{};
        Control* control = nullptr;
    };

    /** A client meter at the right edge, optionally draggable (setter). */
    struct Meter
    {
        juce::String name{};                    ///< caption under the bar
        std::function<float()> value{};         ///< required
        float low = 0.0f;                     ///< value at the bottom of the bar
        float high = 1.0f;                    ///< value at the top (full deflection if bipolar)
        std::function<juce::String()> text{};   ///< optional readout; text after "\n" is the caption
        std::function<float()> marker{};        ///< optional handle position
        std::function<void(float)> setter{};    ///< called while dragging
        std::function<void(bool)> gesture{};    ///< true when a drag starts, false when it ends
        bool bipolar = false;
        std::function<juce::Range<float>()> range{}; ///< optional shaded band (start, end)
        juce::String rangeLabel{};
        std::function<bool()> alert{}; ///< optional: orange bar while true
        float tickStep = 0.0f;       ///< 0 = no ticks
        bool fromTop = false;
        juce::Rectangle<int> bounds{}; ///< set on resize
    };

    /** ids is the identifier list (see EditorBuild.cpp for the grammar); logo is the client's
        picture for the left column (none when invalid). */
    Editor(juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& state,
           juce::StringArray ids, juce::String title, juce::String subtitle,
           std::function<float()> meterValue, float meterScale,
           std::function<juce::String()> meterText, juce::Image logo);
    ~Editor() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    /** The 33 ms refresh; public so tests and owners can step it. */
    void timerCallback() override;

    /** Installs the neon backdrop (subtle or vivid), dropping any cached rendering. */
    void setNeonBackdrop(bool vivid);

    /** The frame path of bracket group groupIndex in editor coordinates: the knob-and-buttons shape
        or a rounded rectangle. */
    juce::Path groupFrame(size_t groupIndex) const;

    /** The header's latency readout for a latency in samples at a sample rate (0 when unknown). */
    static juce::String latencyText(int samples, double sampleRate);

    /** The control bound to paramId, or null (the first one in list order). */
    Control* findControl(const juce::String& paramId) const;

    // Layout constants of the grid.
    static constexpr int kCellWidth = 104;
    static constexpr int kRowHeight = 126;
    static constexpr int kTallRowHeight = 210;
    static constexpr int kControlHeight = 122;
    static constexpr int kTallControlHeight = 206;
    static constexpr int kMaxColumns = 7;
    static constexpr int kLeftColumn = 190;
    static constexpr int kHeader = 48;
    static constexpr int kChromeHeight = 56; ///< header 48 + bottom margin 8
    static constexpr int kTimerMs = 33;
    /** Three-way button steps, indexed by the current choice: with an "Off" choice, and without. */
    static constexpr float nextOff[3] = {2.0f, 0.0f, 1.0f};
    static constexpr float nextSeq[3] = {1.0f, 2.0f, 0.0f};

    // Public, as the owner fills the client lists after construction.
    std::function<void(juce::Graphics&, juce::Rectangle<int>)> backdrop;
    juce::Image backdropCache;
    Look look;
    juce::AudioProcessorValueTreeState* state = nullptr;
    juce::OwnedArray<Control> controls;
    std::vector<RingRef> rings;
    std::vector<MiniRef> minis;
    std::unique_ptr<juce::TextButton> powerButton;
    std::unique_ptr<juce::Component> headerSlot; ///< the next tick shows it in the header
    std::unique_ptr<juce::ParameterAttachment> powerAttachment;
    bool overlayActive = false;
    juce::Rectangle<int> gridArea;
    std::function<void(juce::Graphics&, juce::Rectangle<int>)> overlayPainter;
    std::function<bool(const juce::MouseEvent&, int)> overlayMouse; ///< phase 0 press, 1 drag, 2 release
    bool overlayDragging = false;
    juce::Image logo;
    int shownLatency = -1;
    juce::String title;
    juce::String subtitle;
    std::function<float()> meterValue;
    std::function<juce::String()> meterText;
    float meterScale = 1.0f;
    float meterLevel = 0.0f;
    juce::Rectangle<int> meterBounds;
    bool meterHidden = false;
    std::vector<Meter> meters;
    std::vector<KnobMeter> knobMeters;
    std::vector<EnableWhen> enableWhens;
    std::vector<std::pair<juce::String, std::function<juce::String()>>> labelTexts;
    std::vector<KnobLevel> knobLevels;
    std::vector<KnobThreshold> knobThresholds;
    std::vector<ButtonStatus> buttonStatuses;
    std::function<float()> meterRange;
    std::vector<std::pair<juce::String, int>> comboWidths;
    float meterMarker = 0.0f;
    std::function<float()> meterSecondary;
    int dragMeter = -1;
    int columns = 4;
    std::vector<Section> sections;
    std::vector<std::pair<int, int>> groups;
    bool groupOpen = false;

private:
    /** What the layout depends on besides the size and the fixed controls: the settings an owner
        may change after construction. The timer lays out again when they differ from the ones
        the last resized() used. */
    struct LayoutInputs
    {
        size_t meterCount = 0;
        std::vector<std::pair<juce::String, int>> comboWidths;
        bool meterHidden = false;
        const juce::Component* headerSlot = nullptr;

        bool matches(const Editor& editor) const;
    };
    LayoutInputs laidOut;

    // EditorBuild.cpp
    void addParameterCell(juce::String entry, int x, int y, int& rowHeight);
    void addActionCell(const juce::String& entry, int x, int y);

    // EditorButtons.cpp
    void createPowerButton(const juce::String& paramId);
    void bindTwoWay(Control& control, juce::AudioParameterChoice& parameter, bool inverted);
    void bindThreeWay(Control& control, juce::AudioParameterChoice& parameter);
    void bindActionButton(Control& control, const juce::String& label, const juce::StringArray& ids);
    void lockKnob(Control& control);
    void unlockKnob(Control& control);
    void addOffSwitch(Control& control, juce::RangedAudioParameter& companion);

    // EditorRefresh.cpp
    void layOutChangedSettings();
    void layoutControl(Control& control, int left, int top);
    void placeRings();
    void placeMinis();
    void applyEnableConditions();
    void applyLabelTexts();
    void applyButtonStatuses();
    void dragMeterTo(const juce::MouseEvent& e);

    // EditorPaint.cpp
    void paintHeader(juce::Graphics& g, int width, int height, int left);
    void paintGroupFrames(juce::Graphics& g);
    void paintMainMeter(juce::Graphics& g);
    void paintMeter(juce::Graphics& g, const Meter& meter);
    void paintKnobOverlays(juce::Graphics& g);

    // NeonBackdrop.cpp
    void paintNeon(juce::Graphics& g, juce::Rectangle<int> area, bool vivid);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Editor)
};
} // namespace qm
