// The voice library in the window: a chip's menu keeps, updates and forgets its voice's file; a
// chip recalled from the library is marked; the library view lists and forgets kept voices and
// shows what was skipped; a failed action and the skipped files reach the graph's status.
#include "framework/FrameworkTestSupport.h"
#include "support/EngineAccess.h"
#include "support/StateBlocks.h"
#include "ui/GraphTestSupport.h"
#include "ui/VelmarEditor.h"

#include "library/VoiceLibrary.h"
#include "qm/ScaledEditor.h"

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

using namespace velmar::test;
using velmar::LibraryView;
using velmar::VoiceChipRow;

namespace
{
/** The tests' own library folder (the test main points XDG_DATA_HOME at a private folder). */
juce::File libraryFolder()
{
    return juce::File(juce::String(velmar::VoiceLibrary().folder()));
}

/** The voice files in the library's folder. */
int voiceFiles()
{
    return libraryFolder().getNumberOfChildFiles(juce::File::findFiles, "voice-*.xml");
}

/** Every kept voice's name. */
juce::StringArray keptNames()
{
    juce::StringArray names;
    for (const auto& kept : velmar::VoiceLibrary().load().voices)
        names.add(kept.voice.name);
    return names;
}

/** Writes a file the library cannot read into its folder, private as the library wants it. */
void writeDamagedFile()
{
    const auto path = libraryFolder().getChildFile("voice-0123456789abcdef.xml").getFullPathName().toStdString();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const char garbage[] = "<QMVelmarVoice version=\"1\" name=";
    ASSERT_EQ(::write(fd, garbage, sizeof(garbage) - 1), static_cast<ssize_t>(sizeof(garbage) - 1));
    ::close(fd);
}

const float kAnnaLogPitch = std::log2(142.7f);
} // namespace

/** A prepared processor and its graph over an empty library, emptied again afterwards. */
class GraphLibrary : public GraphFixture
{
protected:
    void SetUp() override
    {
        libraryFolder().deleteRecursively();
        processor.reloadLibrary();
        processor.prepareToPlay(48000.0, 512);
    }
    void TearDown() override { libraryFolder().deleteRecursively(); }

    /** A live voice that has learned long enough to be kept. */
    void liveLearned(int slot, const char* name, int frames = 500)
    {
        makeLive(processor, {.slot = slot, .name = name, .share = 0.5f, .progress = 1.0f, .pitchHz = 142.7f});
        statesupport::learned(processor, slot, name, frames, 1e-3f, kAnnaLogPitch);
    }

    void perform(int slot, const char* name, int id) { graph.chips.performMenuItem(slot, name, id); }

    juce::String status() const { return graph.tableStatus.isVisible() ? graph.tableStatus.getText() : ""; }
};

struct MenuCase
{
    const char* what;
    const char* name;
    bool kept;
    std::vector<int> ids; // the items in order; note items last
    bool enabled;
};

class ChipMenuItems : public ::testing::TestWithParam<MenuCase>
{
};

TEST_P(ChipMenuItems, KeepWhileNotKeptUpdateAndForgetOnceKeptDisabledForNamesOfNoPerson)
{
    const auto& c = GetParam();
    const auto items = VoiceChipRow::libraryMenuItems(juce::String::fromUTF8(c.name), c.kept);
    ASSERT_EQ(items.size(), c.ids.size());
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ(items[i].id, c.ids[i]) << i;
        EXPECT_EQ(items[i].enabled, items[i].id != VoiceChipRow::note && c.enabled) << i;
        EXPECT_TRUE(items[i].text.isNotEmpty());
    }
}

namespace
{
constexpr int kKeep = VoiceChipRow::keepInLibrary;
constexpr int kUpdate = VoiceChipRow::updateLibrary;
constexpr int kForget = VoiceChipRow::forgetFromLibrary;
constexpr int kNote = VoiceChipRow::note;
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, ChipMenuItems,
    ::testing::Values(MenuCase{"a person not kept", "Anna", false, {kKeep}, true},
                      MenuCase{"a person kept", "Anna", true, {kUpdate, kForget}, true},
                      MenuCase{"a person with an accent", "Tom\xc3\xa1s", false, {kKeep}, true},
                      MenuCase{"an automixer channel", "#3", false, {kKeep, kNote}, false},
                      MenuCase{"a Mic name kept by an old build", "Mic 2", true, {kUpdate, kForget, kNote}, false},
                      MenuCase{"the whole bus", "#bus", false, {kKeep, kNote}, false},
                      MenuCase{"no name", "", false, {kKeep, kNote}, false}),
    CaseName{});

TEST_F(GraphLibrary, KeepingWritesTheFileUpdatingRewritesItAndForgettingRemovesIt)
{
    liveLearned(3, "Anna", 500);
    paint();
    EXPECT_EQ(graph.chips.libraryMenuItems(3).front().id, kKeep);

    perform(3, "Anna", kKeep);
    EXPECT_EQ(voiceFiles(), 1);
    EXPECT_EQ(keptNames(), juce::StringArray("Anna"));
    EXPECT_EQ(graph.chips.libraryMenuItems(3).front().id, kUpdate); // the menu follows the library

    statesupport::learned(processor, 3, "Anna", 900, 1e-3f, kAnnaLogPitch);
    perform(3, "Anna", kUpdate);
    EXPECT_EQ(voiceFiles(), 1);
    ASSERT_EQ(velmar::VoiceLibrary().load().voices.size(), 1u);
    EXPECT_EQ(velmar::VoiceLibrary().load().voices[0].voice.n, 900);

    perform(3, "Anna", kForget);
    EXPECT_EQ(voiceFiles(), 0);
    EXPECT_EQ(graph.chips.libraryMenuItems(3).front().id, kKeep);
    EXPECT_EQ(status(), ""); // nothing failed
}

TEST_F(GraphLibrary, AFailedActionSaysWhyInTheStatusForAFewSecondsAndWritesNothing)
{
    liveLearned(2, "Brief", 19); // too short to keep
    liveLearned(4, "Ben");
    paint();

    perform(2, "Brief", kKeep);
    EXPECT_EQ(voiceFiles(), 0);
    EXPECT_EQ(status(), "Could not keep Brief: learned for too short a time to keep");

    // The menu was opened on Anna's chip, and Ben talks there by the time she is chosen.
    perform(4, "Anna", kKeep);
    EXPECT_EQ(voiceFiles(), 0);
    EXPECT_TRUE(status().contains("Anna")) << status();

    // With the library off, nothing can be kept or forgotten, and the user is told.
    processor.useLibrary(std::nullopt);
    perform(4, "Ben", kKeep);
    EXPECT_EQ(status(), "Could not keep Ben: the voice library is off");
    perform(4, "Ben", kForget);
    EXPECT_EQ(status(), "Could not forget Ben: the voice library is off");
    EXPECT_EQ(voiceFiles(), 0);

    for (int tick = 1; tick < velmar::VelmarGraph::kActionProblemTicks; ++tick)
        graph.timerCallback();
    EXPECT_NE(status(), "");
    graph.timerCallback();
    EXPECT_EQ(status(), "");
}

// Opens a real menu on the display: tests/PointerLock.cmake keeps it apart from the pointer tests.
TEST_F(GraphLibrary, ARightClickOpensTheMenuAndLeavesTheEqAsItWas)
{
    liveLearned(5, "Cleo");
    paint();
    const auto area = chipAreas().at(0).second;
    const auto local = graph.chips.getLocalPoint(&graph, area.getCentre().toFloat());
    auto& desktop = juce::Desktop::getInstance();
    const int windowsBefore = desktop.getNumComponents();
    qmtest::ignoreXErrors(); // no window manager knows the menu's hints
    graph.chips.mouseDown(mouseAt(graph.chips, local, 1, juce::ModifierKeys::rightButtonModifier));
    // Without a window manager the menu soon closes on its own: look at it while it is there.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(engineOf(processor).eqOff[5], 0);
    EXPECT_TRUE(processor.voiceEqChoices().offNames().isEmpty());
    ASSERT_EQ(desktop.getNumComponents(), windowsBefore + 1); // the menu's window
    auto* menu = desktop.getComponent(desktop.getNumComponents() - 1);
    EXPECT_TRUE(savePng(menu->createComponentSnapshot(menu->getLocalBounds()), "chip-menu.png").existsAsFile());
    juce::PopupMenu::dismissAllActiveMenus();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_EQ(voiceFiles(), 0); // dismissed: nothing chosen, nothing kept

    click(area.getCentre().toFloat()); // a plain click still switches the EQ
    EXPECT_EQ(engineOf(processor).eqOff[5], 1);
}

TEST_F(GraphLibrary, AChipRecalledFromTheLibraryIsMarkedAndSaysSo)
{
    liveLearned(0, "Anna Lindqvist");
    liveLearned(3, "Ben");
    engineOf(processor).dominantSlot = 0;
    const auto unmarked = paint();
    engineOf(processor).slotStatus[0].fromLibrary = 1;
    const auto marked = paint();
    EXPECT_TRUE(savePng(marked, "graph-library-chip.png").existsAsFile());

    const auto anna = chipAreas().at(0).second;
    const auto ben = chipAreas().at(1).second;
    EXPECT_EQ(graph.chips.tooltipAt(anna.getCentre() - graph.chips.getPosition()), "From the voice library");
    EXPECT_EQ(graph.chips.tooltipAt(ben.getCentre() - graph.chips.getPosition()), "");

    // The mark hangs in the chip's top-right corner; nothing else of the picture changes.
    int changedInCorner = 0;
    int changedElsewhere = 0;
    const auto corner = anna.withLeft(anna.getRight() - 20).withHeight(14);
    for (int y = 0; y < marked.getHeight(); ++y)
        for (int x = 0; x < marked.getWidth(); ++x)
            if (marked.getPixelAt(x, y) != unmarked.getPixelAt(x, y))
                ++(corner.contains(x, y) ? changedInCorner : changedElsewhere);
    EXPECT_GT(changedInCorner, 30);
    EXPECT_EQ(changedElsewhere, 0);
}

TEST_F(GraphLibrary, TheViewListsTheKeptVoicesAndWhatWasSkippedAndForgetsARow)
{
    liveLearned(1, "Anna");
    liveLearned(2, "Ben", 700);
    std::string problem;
    ASSERT_TRUE(processor.keepVoice(1, problem)) << problem;
    ASSERT_TRUE(processor.keepVoice(2, problem)) << problem;
    writeDamagedFile();

    graph.showLibrary(true); // reads the folder again
    paint();
    ASSERT_TRUE(graph.libraryView.isVisible());
    auto& view = graph.libraryView;
    ASSERT_EQ(view.rowCount(), 2);
    EXPECT_EQ(view.row(0).cells[0], "Anna");
    EXPECT_EQ(view.row(0).cells[1], "143 Hz");
    EXPECT_EQ(view.row(0).cells[2], "500");
    EXPECT_TRUE(view.row(0).cells[3].endsWith(" UTC")) << view.row(0).cells[3];
    EXPECT_EQ(view.row(1).cells[0], "Ben");
    EXPECT_EQ(view.row(1).cells[2], "700");
    ASSERT_EQ(view.problemLines().size(), 1);
    EXPECT_TRUE(view.problemLines()[0].startsWith("voice-0123456789abcdef.xml: ")) << view.problemLines()[0];
    EXPECT_EQ(status(), juce::String::fromUTF8("1 file in the voice library was skipped \xe2\x80\x94 see the library view"));
    EXPECT_TRUE(savePng(renderOnBackground(graph), "graph-library-view.png").existsAsFile());

    view.row(0).forget.onClick();
    EXPECT_EQ(keptNames(), juce::StringArray("Ben"));
    ASSERT_EQ(view.rowCount(), 1);
    EXPECT_EQ(view.row(0).cells[0], "Ben");

    view.closeButton.onClick();
    EXPECT_FALSE(view.isVisible());
    EXPECT_TRUE(savePng(paint(), "graph-library-status.png").existsAsFile());
}

TEST_F(GraphLibrary, AnEmptyLibraryViewSaysHowToKeepAVoice)
{
    graph.showLibrary(true);
    EXPECT_EQ(graph.libraryView.rowCount(), 0);
    EXPECT_TRUE(savePng(renderOnBackground(graph), "graph-library-empty.png").existsAsFile());
}

TEST_F(GraphLibrary, TheHeaderButtonShowsOnceTheLibraryHoldsAVoiceAndOpensTheView)
{
    qm::ScaledEditor window(processor, processor.createWindow());
    auto& inner = dynamic_cast<velmar::VelmarEditor&>(*window.inner);
    ASSERT_NE(inner.panel->headerSlot, nullptr);
    ASSERT_EQ(inner.panel->headerSlot->getNumChildComponents(), 1);
    auto* button = dynamic_cast<juce::Button*>(inner.panel->headerSlot->getChildComponent(0));
    ASSERT_NE(button, nullptr);
    inner.panel->timerCallback();
    inner.graph.timerCallback();
    EXPECT_FALSE(button->isVisible()); // an empty library: the window is as it always was

    liveLearned(3, "Anna");
    inner.graph.timerCallback();
    inner.graph.chips.performMenuItem(3, "Anna", kKeep);
    inner.graph.timerCallback();
    EXPECT_TRUE(button->isVisible());
    // In the header's slot, left of BYPASS and clear of it.
    const auto shown = inner.panel->getLocalArea(button, button->getLocalBounds());
    EXPECT_GE(inner.panel->powerButton->getX() - shown.getRight(), 4);
    EXPECT_EQ(shown.getY(), inner.panel->powerButton->getY());

    button->onClick();
    EXPECT_TRUE(inner.graph.libraryView.isVisible());
    EXPECT_TRUE(button->getToggleState());
    EXPECT_EQ(inner.graph.libraryView.rowCount(), 1);
    inner.panel->timerCallback();
    const auto image = window.createComponentSnapshot(window.getLocalBounds());
    EXPECT_TRUE(savePng(image, "velmar-window-library.png").existsAsFile());

    button->onClick();
    EXPECT_FALSE(inner.graph.libraryView.isVisible());
}

struct SummaryCase
{
    const char* what;
    std::vector<std::string> problems;
    const char* expected;
};

class LibrarySummary : public ::testing::TestWithParam<SummaryCase>
{
};

TEST_P(LibrarySummary, CountsTheSkippedFilesAndSaysFolderProblemsAsTheyAre)
{
    velmar::LibraryContents contents;
    contents.problems = GetParam().problems;
    EXPECT_EQ(LibraryView::problemSummary(contents), juce::String::fromUTF8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LibrarySummary,
    ::testing::Values(
        SummaryCase{"nothing", {}, ""},
        SummaryCase{"one file", {"voice-1.xml: damaged (x), skipped"}, "1 file in the voice library was skipped \xe2\x80\x94 see the library view"},
        SummaryCase{"files beyond the listed",
                    {"a: is not a voice file of this library, skipped", "b: damaged (y), skipped",
                     "40 more entries are skipped"},
                    "42 files in the voice library were skipped \xe2\x80\x94 see the library view"},
        SummaryCase{"a refused folder",
                    {"The voice library is not read: it can be written by others"},
                    "The voice library is not read: it can be written by others"}),
    CaseName{});

TEST(LibraryViewText, PitchAndTimeReadAsAPersonWouldAndOddValuesSafely)
{
    EXPECT_EQ(LibraryView::pitchText(std::log2(142.7f)), "143 Hz");
    EXPECT_EQ(LibraryView::pitchText(std::log2(98.0f)), "98 Hz");
    for (const float odd : {std::nanf(""), INFINITY, -INFINITY, -40.0f, 40.0f})
        EXPECT_EQ(LibraryView::pitchText(odd), "-") << odd;

    EXPECT_EQ(LibraryView::timeText("2026-12-17T04:05:06Z"), "2026-12-17 04:05 UTC");
    EXPECT_EQ(LibraryView::timeText(""), "unknown");
    EXPECT_EQ(LibraryView::timeText("yesterday"), "yesterday");
}
