// qm::ScaledEditor and the UI-scale file. HOME is private to the test process (the test
// main), so the file lives under a temporary ~/.config.
#include "framework/FrameworkTestSupport.h"

#include "qm/ScaledEditor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/fsuid.h>
#endif

namespace
{
constexpr uid_t kNobody = 65534; // an unprivileged user and group that exist on Debian

/** While it lives, this thread's file access is checked as an ordinary user's when the process
    runs as root on Linux, since root writes through any mode; otherwise it changes nothing. */
class OrdinaryUserFileAccess
{
public:
#if defined(__linux__)
    OrdinaryUserFileAccess()
    {
        if (root)
        {
            ::setfsgid(kNobody);
            ::setfsuid(kNobody); // also drops root's power to override file modes
        }
    }
    ~OrdinaryUserFileAccess()
    {
        if (root)
        {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }

private:
    const bool root = ::geteuid() == 0;
#endif
};

/** A plain 988 x 520 editor standing in for a plug-in's own. */
struct InnerEditor : juce::AudioProcessorEditor
{
    explicit InnerEditor(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p) { setSize(988, 520); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff202a3a)); }
};

/** An inner editor whose only control carries a tooltip, as a panel's control would. */
struct InnerWithTooltip : InnerEditor
{
    explicit InnerWithTooltip(juce::AudioProcessor& p) : InnerEditor(p)
    {
        control.setTooltip("Drag to set the amount");
        control.setBounds(100, 100, 120, 40);
        addAndMakeVisible(control);
    }
    juce::TextButton control{"Amount"};
};

struct ScaledFixture : ::testing::Test
{
    void SetUp() override
    {
        // Every test starts without a file, whatever ran before in this process.
        // HOME is private to the test process, so the whole folder may go.
        file = qm::uiScaleFile();
        file.getParentDirectory().getParentDirectory().deleteRecursively();
    }
    void TearDown() override
    {
        ::chmod(file.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
        file.getParentDirectory().getParentDirectory().deleteRecursively();
    }

    std::unique_ptr<qm::ScaledEditor> open()
    {
        return std::make_unique<qm::ScaledEditor>(processor, new InnerEditor(processor));
    }

    void write(const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(file.replaceWithText(text));
    }

    qmtest::TestProcessor processor;
    juce::File file;
};
} // namespace

TEST_F(ScaledFixture, FileLivesUnderApplicationSupportQuillmoor)
{
    EXPECT_EQ(file.getFileName(), "window-size.txt");
    EXPECT_EQ(file.getParentDirectory().getFileName(), "Quillmoor");
    EXPECT_EQ(file.getParentDirectory().getParentDirectory().getFileName(), "Application Support");
    EXPECT_EQ(file.getParentDirectory().getParentDirectory().getParentDirectory(),
              juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory));
    EXPECT_FALSE(file.exists()); // asking for it creates nothing
}

TEST_F(ScaledFixture, SizesAtEachScale)
{
    auto editor = open();
    EXPECT_EQ(editor->scale, 1.0f);
    EXPECT_EQ(editor->getWidth(), 988);
    EXPECT_EQ(editor->getHeight(), 546);
    EXPECT_EQ(editor->windowSizeButton.getButtonText(), "100%");
    EXPECT_EQ(editor->windowSizeButton.getBounds(), juce::Rectangle<int>(988 - 50, 4, 44, 18));
    EXPECT_EQ(editor->inner->getPosition(), juce::Point<int>(0, 0));
    EXPECT_EQ(editor->inner->getBoundsInParent(), juce::Rectangle<int>(0, 26, 988, 520));
    EXPECT_FALSE(file.exists()); // not created until the user clicks

    editor->windowSizeButton.onClick();
    EXPECT_EQ(editor->getWidth(), 840);
    EXPECT_EQ(editor->getHeight(), 468);
    editor->windowSizeButton.onClick();
    EXPECT_EQ(editor->getWidth(), 741);
    EXPECT_EQ(editor->getHeight(), 416);
    EXPECT_EQ(editor->windowSizeButton.getBounds(), juce::Rectangle<int>(741 - 50, 4, 44, 18));
    // The button stays in front of the scaled editor (only the tooltip window, always on top,
    // may be in front of it).
    EXPECT_GT(editor->getIndexOfChildComponent(&editor->windowSizeButton),
              editor->getIndexOfChildComponent(editor->inner.get()));
}

TEST_F(ScaledFixture, ThreeClicksWrite85_75_100)
{
    auto editor = open();
    const char* written[] = {"85", "75", "100"};
    const char* shown[] = {"85%", "75%", "100%"};
    for (int i = 0; i < 3; ++i)
    {
        editor->windowSizeButton.onClick();
        EXPECT_EQ(file.loadFileAsString(), written[i]);
        EXPECT_EQ(editor->windowSizeButton.getButtonText(), shown[i]);
    }
    EXPECT_EQ(editor->scale, 1.0f);
}

TEST_F(ScaledFixture, StoredScaleIsReadOnOpening)
{
    struct Case
    {
        const char* text;
        float scale;
    };
    const Case cases[] = {{"85", 0.85f}, {"75", 0.75f}, {" 75 ", 0.75f}, {"85\n", 0.85f}, {"85%", 0.85f},
                          {"90", 1.0f},  {"1.0", 1.0f},  {"", 1.0f},      {"abc", 1.0f},    {"-75", 1.0f}};
    for (const auto& c : cases)
    {
        write(c.text);
        auto editor = open();
        EXPECT_EQ(editor->scale, c.scale) << "'" << c.text << "'";
    }
    write(" 75 ");
    auto editor = open();
    EXPECT_EQ(editor->getWidth(), 741);
    EXPECT_EQ(editor->windowSizeButton.getButtonText(), "75%");
}

TEST_F(ScaledFixture, InnerResizeReappliesTheScale)
{
    write("85");
    auto editor = open();
    editor->inner->setSize(1000, 600);
    EXPECT_EQ(editor->getWidth(), 850);
    EXPECT_EQ(editor->getHeight(), 510 + 26);
    EXPECT_FALSE(editor->applying);
    EXPECT_EQ(editor->inner->getBoundsInParent(), juce::Rectangle<int>(0, 26, 850, 510));

    // While applying, a change of the inner editor does not re-enter apply.
    editor->applying = true;
    editor->inner->setSize(800, 400);
    EXPECT_EQ(editor->getWidth(), 850);
    editor->applying = false;
    editor->inner->setTopLeftPosition(10, 10); // any change of the inner bounds re-applies
    EXPECT_EQ(editor->inner->getPosition(), juce::Point<int>(0, 0));
    EXPECT_EQ(editor->getWidth(), 680);
}

TEST_F(ScaledFixture, UnwritableFolderIsAQuietFallback)
{
    // "Application Support" is a plain file: the folder cannot be made and nothing is written.
    auto support = file.getParentDirectory().getParentDirectory();
    support.getParentDirectory().createDirectory();
    ASSERT_TRUE(support.replaceWithText("not a folder"));

    auto editor = open();
    EXPECT_EQ(editor->scale, 1.0f);
    editor->windowSizeButton.onClick();
    EXPECT_EQ(editor->scale, 0.85f); // applies to the open editor
    EXPECT_EQ(editor->getWidth(), 840);
    EXPECT_FALSE(file.exists()); // but is not remembered
    support.deleteFile();
}

TEST_F(ScaledFixture, ReadOnlyFolderIsAQuietFallback)
{
    const auto folder = file.getParentDirectory();
    folder.createDirectory();
    if (::geteuid() == 0)
    {
        if (std::string(std::getenv("HOME")) != std::getenv("TMPDIR"))
            GTEST_SKIP() << "opens HOME to other users: only with the test's private HOME";
        // The folder becomes an ordinary user's own, read-only, and reachable by that user.
        ASSERT_EQ(::chown(folder.getFullPathName().toRawUTF8(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(std::getenv("HOME"), 0711), 0);
    }
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0555), 0);
    auto editor = open();
    {
        const OrdinaryUserFileAccess asOrdinaryUser;
        editor->windowSizeButton.onClick();
    }
    EXPECT_EQ(editor->scale, 0.85f);
    EXPECT_EQ(editor->getWidth(), 840);
    EXPECT_FALSE(file.exists());
}

TEST_F(ScaledFixture, SnapshotAt85Percent)
{
    write("85");
    qmtest::TestProcessor p;
    p.setPlayConfigDetails(2, 2, 44100.0, 512);
    auto* panel = new qm::Editor(p, p.state, {"!bypass", "group", "amount", "tol", "speed", "boost", "cut", "reset"},
                                 "Velvet", "EQ", [] { return 4.5f; }, 18.0f, nullptr, qmtest::testLogo());
    qm::ScaledEditor editor(p, panel);
    EXPECT_EQ(editor.getWidth(), 840);
    EXPECT_EQ(editor.getHeight(), 187 + 26);
    const auto image = qmtest::snapshot(editor, "scaled-85");
    EXPECT_EQ(qmtest::argb(image, 5, 5), qm::kBg.getARGB());
    EXPECT_NE(qmtest::argb(image, 0, 25), qm::kBg.getARGB()); // the faint rule under the bar
}

// Moves the X pointer: tests/PointerLock.cmake keeps it from running beside the other such test.
TEST_F(ScaledFixture, OneTooltipWindowShowsTheTipsOfEveryControlInside)
{
    auto* inner = new InnerWithTooltip(processor);
    qm::ScaledEditor editor(processor, inner);
    const auto tooltips = qmtest::tooltipWindowsIn(editor);
    ASSERT_EQ(tooltips.size(), 1u);
    auto& tooltip = *tooltips[0];
    // A child of the outermost editor, so it shows inside the host's window.
    EXPECT_EQ(tooltip.getParentComponent(), &editor);
    EXPECT_FALSE(tooltip.isVisible());

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display to hover on";

    // The top bar's own button, then a control inside the (scaled) inner editor.
    EXPECT_TRUE(qmtest::hoverUntilTooltipShows(editor, editor.windowSizeButton, tooltip, "Window size"));
    EXPECT_TRUE(qmtest::hoverUntilTooltipShows(editor, inner->control, tooltip, "Drag to set the amount"));
    editor.removeFromDesktop();
}
