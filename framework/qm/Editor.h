// qm::Editor: the framework's generic parameter panel. It turns an identifier list into a grid of
// knobs, sliders, combo boxes and buttons bound to an AudioProcessorValueTreeState, draws a header,
// a level meter and optional client overlays, and refreshes itself every 33 ms.
//
// The editor arranges components that each lay out, refresh and paint themselves: the meters
// (Meters.h), the knob overlays (KnobOverlay.h) and the rings (Ring.h). From the back: the editor's
// own drawing, the meters, the client's overlay, the controls with their rings and minis, the knob
// overlays. Its own code is split by part: EditorBuild.cpp (construction and the identifier-list
// grammar), EditorButtons.cpp (button bindings, off switches, locked knobs), EditorLayout.cpp
// (where every child goes), EditorRefresh.cpp (the refresh timer), EditorMouse.cpp (the mouse),
// EditorChrome.cpp (the background, logo, header, frames and the overlay's layer) and
// NeonBackdrop.cpp (the backdrop).
#pragma once

#include "KnobOverlay.h"
#include "Look.h"
#include "Meters.h"
#include "Palette.h"
#include "Ring.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qm
{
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

    /** Knob overlay: a level (0..1) growing backwards from the end of the knob's travel. */
    struct KnobLevel
    {
        juce::String paramId{};
        std::function<float()> source{};
    };

    /** Knob overlay: a peak-held value in the knob's own units, orange above the knob's setting. */
    struct KnobThreshold
    {
        juce::String paramId{};
        std::function<float()> source{};
    };

    /** Knob overlay: an outer ring filled from the end by source / scale. */
    struct KnobMeter
    {
        juce::String paramId{};
        std::function<float()> source{};
        float scale = 1.0f;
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

    /** A client meter at the right edge (see Meters.h). */
    using Meter = qm::Meter;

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
    /** Called with gridArea while overlayActive; it paints over the meters and under the controls. */
    std::function<void(juce::Graphics&, juce::Rectangle<int>)> overlayPainter;
    std::function<bool(const juce::MouseEvent&, int)> overlayMouse; ///< phase 0 press, 1 drag, 2 release
    bool overlayDragging = false;
    juce::Image logo;
    int shownLatency = -1;
    juce::String title;
    MainMeter mainMeter; ///< its caption is the constructor's subtitle
    bool meterHidden = false;
    std::vector<Meter> meters;
    std::vector<KnobMeter> knobMeters;
    std::vector<EnableWhen> enableWhens;
    std::vector<std::pair<juce::String, std::function<juce::String()>>> labelTexts;
    std::vector<KnobLevel> knobLevels;
    std::vector<KnobThreshold> knobThresholds;
    std::vector<ButtonStatus> buttonStatuses;
    std::vector<std::pair<juce::String, int>> comboWidths;
    int dragMeter = -1;
    int columns = 4;
    std::vector<Section> sections;
    std::vector<std::pair<int, int>> groups;
    bool groupOpen = false;

private:
    /** Covers the editor to paint the client's overlay above the meters and under the controls;
        it never takes the mouse, which goes to the editor's overlay hook. */
    class OverlayLayer : public juce::Component
    {
    public:
        explicit OverlayLayer(Editor& owner);
        void paint(juce::Graphics& g) override;

    private:
        Editor& editor;
    };

    /** What the layout depends on besides the size and the fixed controls: the settings an owner
        may change after construction. The timer lays out again when they differ from the ones
        the last resized() used. */
    struct LayoutInputs
    {
        size_t meterCount = 0;
        size_t knobRecordCounts[3] = {}; ///< levels, thresholds, meters
        std::vector<std::pair<juce::String, int>> comboWidths;
        bool meterHidden = false;
        const juce::Component* headerSlot = nullptr;

        bool matches(const Editor& editor) const;
    };
    LayoutInputs laidOut;
    OverlayLayer overlayLayer{*this};
    std::vector<std::unique_ptr<MeterView>> meterViews;      ///< one per client meter
    std::vector<std::unique_ptr<KnobOverlay>> knobOverlays; ///< one per knob with client arcs
    std::array<size_t, 3> overlayRecords{}; ///< the record counts the overlays were built from

    // EditorBuild.cpp
    void addParameterCell(const juce::String& entry, int x, int y, int& rowHeight);
    void addActionCell(const juce::String& entry, int x, int y);
    /** Opens, extends and closes the bracket groups around a new control. */
    void joinGroups(Control& control, bool opensGroup, bool closesGroup);
    /** A combo box, or a two- or three-way button, for a choice parameter. */
    void addChoiceWidget(Control& control, juce::AudioParameterChoice& choice, bool asCombo, bool inverted);
    /** A knob, or a vertical slider when tall, with its text box or the companion's off switch. */
    void addSlider(Control& control, bool tall, bool locked, juce::RangedAudioParameter* companion);

    // EditorButtons.cpp
    void createPowerButton(const juce::String& paramId);
    void bindSwitch(Control& control, juce::RangedAudioParameter& parameter,
                    std::function<juce::String(float)> textFor, bool inverted);
    void bindTwoWay(Control& control, juce::AudioParameterChoice& parameter, bool inverted);
    void bindThreeWay(Control& control, juce::AudioParameterChoice& parameter);
    void bindToggle(Control& control, juce::AudioParameterBool& parameter);
    void bindActionButton(Control& control, const juce::String& label, const juce::StringArray& ids);
    void lockKnob(Control& control);
    void unlockKnob(Control& control);
    void addOffSwitch(Control& control, juce::RangedAudioParameter& companion);

    // EditorLayout.cpp
    void layOutChangedSettings();
    void layoutControl(Control& control, int left, int top);
    void buildClientViews();
    void placeRings();
    void placeMinis();
    void placeKnobOverlays();

    // EditorRefresh.cpp
    void applyEnableConditions();
    void applyLabelTexts();
    void applyButtonStatuses();

    // EditorMouse.cpp
    void dragMeterTo(const juce::MouseEvent& e);

    // EditorChrome.cpp
    void paintHeader(juce::Graphics& g, int width, int height, int left);
    void paintGroupFrames(juce::Graphics& g);

    // NeonBackdrop.cpp
    void paintNeon(juce::Graphics& g, juce::Rectangle<int> area, bool vivid);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Editor)
};
} // namespace qm
