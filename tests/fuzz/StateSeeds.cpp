// Writes the fuzzer's seed corpus into a folder: valid states, and small versions of the shapes
// that once crashed or stalled a state parser (deep nesting, reference floods, many names, full
// lists).
#include "Processor.h"
#include "support/EngineAccess.h"
#include "support/WrappedText.h"

#include <string>

// Fills the folder named by the first argument with seeds made in two ways. Some come from
// processors that are set up and then serialise themselves through write(); the rest are
// handwritten markup that writeText() wraps as a state. Each processor seed has its own instance,
// so nothing set for one leaks into the next. The JUCE initialiser is declared before the
// processors and so outlives them.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const juce::ScopedJuceInitialiser_GUI gui;
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    folder.createDirectory();
    auto write = [&folder](VelmarProcessor& p, const char* name) {
        juce::MemoryBlock block;
        p.getStateInformation(block);
        folder.getChildFile(name).replaceWithData(block.getData(), block.getSize());
    };

    VelmarProcessor fresh;
    write(fresh, "fresh.state");

    VelmarProcessor voices;
    const char* names[] = {"Alice", "Bob", "Zoë Müller", "#3"};
    for (int slot = 0; slot < 4; ++slot)
    {
        auto& profile = engineOf(voices).profiles[static_cast<size_t>(slot)];
        profile.name.assign(names[slot]);
        // Gives each voice its own numbers: n runs 40, 140, 240, 340 and logPitch 6.6 to 7.5.
        profile.n = 40 + slot * 100;
        profile.logPitch = 6.6f + 0.3f * static_cast<float>(slot);
        for (int b = 0; b < velmar::kNumBands; ++b)
            profile.spectrum[static_cast<size_t>(b)] = 1e-4f * static_cast<float>(b + 1);
    }
    voices.voiceEqChoices().replace({"Bob"}, {"#3"});
    auto* amount = voices.parameter("amount");
    // The host-facing setter takes 0 to 1, so 60 is converted from the parameter's own range
    // first.
    amount->setValueNotifyingHost(amount->convertTo0to1(60.0f));
    write(voices, "voices.state");

    VelmarProcessor lists;
    juce::StringArray names;
    // These characters need escaping in markup, and the number keeps the 64 names distinct.
    for (int i = 0; i < 64; ++i)
        names.add("<&\"'>" + juce::String(i));
    lists.voiceEqChoices().replace(names, names);
    write(lists, "lists.state");

    auto writeText = [&folder](const std::string& text, const char* name) {
        const auto block = testsupport::wrapText(text);
        folder.getChildFile(name).replaceWithData(block.getData(), block.getSize());
    };
    auto repeated = [](const std::string& piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    // Neither the 64 inner elements nor the root is ever closed.
    writeText("<QMVelmar>" + repeated("<a>", 64), "nested.state");
    // Each piece is a line feed reference and an apostrophe, which is legal inside double quotes;
    // 200 pieces decode to 400 characters.
    writeText("<QMVelmar eqOff=\"" + repeated("&#10;'", 200) + "\"/>", "references.state");
    std::string manyNames = "<QMVelmar";
    // Counting down gives 200 different attribute names on a single element.
    for (int i = 200; i > 0; --i)
        manyNames += " n" + std::to_string(i) + "=\"\"";
    writeText(manyNames + "/>", "names.state");
    // Both numbers leave the range of a double. The second exponent is 2^32 + 5, so a parser that
    // kept only 32 bits would read 1e5.
    writeText("<?xml version=\"1.0\"?><!-- x --><QMVelmar eqOn='a'>t<?p?><![CDATA[c]]><X id=\"tol\" value=\"1e-400\"/>"
              "<PARAM value=\"1e4294967301\" id=\"tol\"></PARAM></QMVelmar>",
              "spellings.state");
    return 0;
}
