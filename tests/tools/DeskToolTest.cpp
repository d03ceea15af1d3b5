// velmar-desk: the picture's composition, a desk of synthetic talkers drawn end to end, and bad
// arguments and inputs refused with one line and no picture.
#include "automix/AutomixEditor.h"
#include "automix/AutomixProcessor.h"
#include "desk/DeskPicture.h"
#include "qm/Palette.h"
#include "support/Signals.h"
#include "tools/ToolRun.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
constexpr double kRate = 48000.0;
// Two seconds at kRate; writeMics scales it for a microphone at another rate.
constexpr int kTurnSamples = 2 * 48000;

juce::Image solid(int width, int height, juce::uint32 argb)
{
    // The image is created without clearing its pixels, so the fill below is what defines them.
    // RGB has no alpha channel, which is why the tests pass and expect opaque colours.
    juce::Image image(juce::Image::RGB, width, height, false);
    image.clear(image.getBounds(), juce::Colour(argb));
    return image;
}

TEST(DeskPicture, AutomixWindowsStandInRowsOfTwoWithVelmarBesideThem)
{
    const std::vector<juce::Image> automix{solid(100, 50, 0xffff0000), solid(100, 50, 0xff00ff00),
                                           solid(100, 50, 0xff0000ff)};
    const auto velmar = solid(200, 80, 0xffffffff);
    const auto picture = velmartools::composeDesk(automix, velmar);
    // Margins of 20, gaps of 16: two columns of 100, then Velmar; two rows of 50.
    EXPECT_EQ(picture.getWidth(), 20 + 100 + 16 + 100 + 16 + 200 + 20);
    EXPECT_EQ(picture.getHeight(), 20 + 50 + 16 + 50 + 20);
    // Each window is probed at a corner or edge pixel. The second starts at x = 20 + 100 + 16 =
    // 136 and its last row is y = 20 + 50 - 1 = 69; the third opens the second row at y = 20 + 50
    // + 16 = 86.
    EXPECT_EQ(picture.getPixelAt(20, 20).getARGB(), 0xffff0000u);
    EXPECT_EQ(picture.getPixelAt(136, 69).getARGB(), 0xff00ff00u);
    EXPECT_EQ(picture.getPixelAt(20, 86).getARGB(), 0xff0000ffu);
    EXPECT_NE(picture.getPixelAt(136, 86).getARGB(), 0xff0000ffu) << "no fourth window";
    // Velmar's window centred on the column's height: 80 in 116.
    EXPECT_EQ(picture.getPixelAt(252, 38).getARGB(), 0xffffffffu);
    // The column is 50 + 16 + 50 = 116 high, so Velmar's 80 leaves 18 above it: rows 38 to 117.
    // The rows just outside, 37 and 118, must not be white.
    EXPECT_EQ(picture.getPixelAt(252, 117).getARGB(), 0xffffffffu);
    EXPECT_NE(picture.getPixelAt(252, 37).getARGB(), 0xffffffffu);
    EXPECT_NE(picture.getPixelAt(252, 118).getARGB(), 0xffffffffu);

    // A single window is one column; a Velmar window taller than the column sets the height.
    const auto alone = velmartools::composeDesk({solid(100, 50, 0xffff0000)}, solid(200, 300, 0xffffffff));
    EXPECT_EQ(alone.getWidth(), 20 + 100 + 16 + 200 + 20);
    EXPECT_EQ(alone.getHeight(), 20 + 300 + 20);
}

class DeskTool : public ::testing::Test
{
protected:
    // Every path a test builds hangs off this folder, so it is set before the test body runs.
    void SetUp() override { work = tooltest::workFolder(); }
    juce::File file(const char* name) const { return work.getChildFile(name); }
    std::string path(const char* name) const { return file(name).getFullPathName().toStdString(); }

    /** Two talkers taking turns, each on a microphone of its own; the second at 44.1 kHz. */
    std::vector<std::string> writeMics()
    {
        const double rates[] = {kRate, 44100.0};
        const double pitches[] = {200.0, 110.0};
        const char* names[] = {"Ana", "Ben"};
        std::vector<std::string> args;
        for (int t = 0; t < 2; ++t)
        {
            // A turn lasts two seconds on either microphone: 96000 samples at 48 kHz, 88200 at
            // 44.1 kHz. The second talker therefore starts when the first stops, although the
            // sample counts differ.
            const int turn = static_cast<int>(kTurnSamples * rates[t] / kRate);
            std::vector<float> mic(static_cast<size_t>(2 * turn), 0.0f);
            const auto words = testsignals::talker(pitches[t], 700.0, 2000.0, 0.3f, turn, rates[t],
                                                   static_cast<std::uint32_t>(t + 1));
            // Ana's words fill the first half and Ben's the second; the other half stays at the
            // zeros the buffer was made with. Both files last four seconds.
            std::copy(words.begin(), words.end(), mic.begin() + t * turn);
            const auto wav = work.getChildFile(juce::String(names[t]) + ".wav");
            tooltest::writeWav(wav, {mic}, rates[t]);
            args.push_back("--mic");
            args.push_back(std::string(names[t]) + "=" + wav.getFullPathName().toStdString());
        }
        return args;
    }

    juce::File work;
};

/** An Automix window's width, and where its share meter's bars stand when it shows two. */
struct AutomixGeometry
{
    int width = 0;
    std::array<juce::Rectangle<int>, 2> bars{};
};

// Asks a real editor for its layout, so the pixel checks follow the window when its design changes
// and need no fixed coordinates.
AutomixGeometry automixGeometry()
{
    automix::AutomixProcessor processor;
    automix::AutomixEditor editor(processor);
    auto& meter = editor.shareMeter;
    // Two bars are supplied because the desk under test has two talkers, and the bar positions are
    // wanted for that number. The refresh makes the meter take them up before barArea is read.
    meter.source = [] { return std::vector<qm::ShareMeter::Bar>{{0, "a", 0.5f}, {1, "b", 0.5f}}; };
    meter.refresh();
    // barArea is relative to the meter, so the meter's position is added to get coordinates within
    // the editor window.
    const AutomixGeometry geometry{editor.getWidth(),
                                   {meter.barArea(0) + meter.getPosition(), meter.barArea(1) + meter.getPosition()}};
    // JUCE expects a processor to be told before its editor is destroyed, and here no host does
    // it. The editor is declared after the processor, so it is also destroyed first.
    processor.editorBeingDeleted(&editor);
    return geometry;
}

TEST_F(DeskTool, DrawsEveryWindowAfterTheDeskPlayed)
{
    auto args = writeMics();
    args.insert(args.end(), {"-o", path("desk.png")});
    const auto result = tooltest::run(VELMAR_DESK_BIN, args);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto picture = juce::ImageFileFormat::loadFrom(file("desk.png"));
    ASSERT_TRUE(picture.isValid());
    EXPECT_GT(picture.getWidth(), 2 * 600 + 800) << "two Automix windows and Velmar's";
    // Counting the whole folder also catches any temporary file the tool might leave there.
    EXPECT_EQ(tooltest::filesIn(work).size(), 3) << "the two microphones and the picture";

    // Both windows show both talkers, live when the picture was taken: Ben, who talked last,
    // with a filled bar, Ana with an empty one (the panel colour, not the background).
    const auto geometry = automixGeometry();
    for (const int window : {0, 1})
    {
        SCOPED_TRACE(window == 0 ? "Ana's window" : "Ben's window");
        // Repeats composeDesk's margin of 20 and gap of 16, so the second window starts at x = 20
        // + width + 16. The fixed y holds because two windows fill just the first row.
        const juce::Point<int> origin(20 + window * (geometry.width + 16), 20);
        const auto ana = geometry.bars[0] + origin;
        const auto ben = geometry.bars[1] + origin;
        // Sampled near the top of the bar's area, where an empty bar shows its panel colour.
        EXPECT_EQ(picture.getPixelAt(ana.getCentreX(), ana.getY() + 4), qm::kPanel);
        // Sampled 4 pixels above the lower edge, so a share well short of full still covers the
        // point.
        const auto foot = picture.getPixelAt(ben.getCentreX(), ben.getBottom() - 4);
        // Compares channels instead of matching one exact colour, which leaves room for shading in
        // the fill. The sum is done in int, so adding 64 cannot wrap.
        EXPECT_GT(foot.getBlue(), foot.getRed() + 64) << "a filled share bar";
    }

    const auto artefacts = juce::File(VELMAR_TEST_ARTEFACTS);
    artefacts.createDirectory();
    // Failed EXPECTs above do not end the test, so the picture is kept for looking at even when a
    // pixel check fails.
    file("desk.png").copyFileTo(artefacts.getChildFile("desk.png"));
}

TEST_F(DeskTool, BadArgumentsAndInputsAreRefusedWithOneLineAndNoPicture)
{
    // Only the WAV files are needed here; each case spells out its own arguments.
    writeMics();
    file("text.wav").replaceWithText("this is not audio\n");
    struct Case
    {
        std::vector<std::string> args; // "@x", also after "NAME=", is the path of x in the work folder
        const char* message;
        int status;
    };
    // Status 2 goes with a command line that is wrong in itself, status 1 with files that turn out
    // to be missing, unreadable or impossible to write.
    const Case cases[] = {
        {{"-o", "@out.png"}, "give one to eight --mic NAME=FILE", 2},
        {{"--mic", "Ana=@Ana.wav"}, "give -o PICTURE.png", 2},
        {{"--mic", "@Ana.wav", "-o", "@out.png"}, "--mic takes NAME=FILE", 2},
        {{"--mic", "=@Ana.wav", "-o", "@out.png"}, "--mic takes NAME=FILE", 2},
        {{"--mic", "Ana=@Ana.wav", "-o", "@out.png", "--seconds", "soon"}, "--seconds takes a number", 2},
        {{"--mic", "Ana=@Ana.wav", "-o", "@out.png", "--seconds", "-1"}, "--seconds takes a number", 2},
        {{"--mic", "Ana=@Ana.wav", "--loud", "yes", "-o", "@out.png"}, "unknown option --loud", 2},
        {{"--mic", "Ana=@Ana.wav", "-o"}, "-o needs a value", 2},
        {{"--mic", "Ana=@missing.wav", "-o", "@out.png"}, "no such file", 1},
        {{"--mic", "Ana=@text.wav", "-o", "@out.png"}, "not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file", 1},
        {{"--mic", "Ana=@Ana.wav", "-o", "@nowhere/out.png"}, "nowhere", 1},
    };
    // Taken once, after the inputs are written, because no refused run may add or remove a file.
    const auto before = tooltest::filesIn(work);
    for (const auto& c : cases)
    {
        std::vector<std::string> args;
        for (const auto& a : c.args)
        {
            const auto at = a.find('@');
            // Text before the @ is kept and the rest becomes a full path: "Ana=@Ana.wav" splits at
            // 4 into "Ana=" and the path of Ana.wav. An argument without @ is passed unchanged.
            args.push_back(at == std::string::npos ? a : a.substr(0, at) + path(a.c_str() + at + 1));
        }
        const auto result = tooltest::run(VELMAR_DESK_BIN, args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Exactly one newline means one line of error, with no usage text after it.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(tooltest::filesIn(work), before);
    }
}
} // namespace
