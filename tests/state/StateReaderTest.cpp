// The strict state reader on its own: every spelling well-formed XML allows for our elements,
// the malformed documents it refuses, the shapes that crashed or stalled JUCE's parser, and
// numbers.
#include "qm/StateReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
/** The document as a client of the common shape reads it, or nothing. */
struct Read
{
    bool accepted = false;
    juce::String label;
    std::vector<qm::ParameterDocument::Parameter> parameters;
};

Read readDocument(std::string_view text)
{
    qm::ParameterDocument document("Root", {"label"});
    Read result;
    result.accepted = document.read(text);
    result.label = document.rootAttribute("label");
    result.parameters = document.parameters();
    return result;
}

/** Counts the elements the reader reports, by depth. */
struct ElementCounter : qm::StateVisitor
{
    int elements = 0;
    int deepest = 0;
    void element(int depth, std::string_view, const qm::StateAttributes&) override
    {
        ++elements;
        deepest = std::max(deepest, depth);
    }
};

std::string repeated(std::string_view piece, int count)
{
    std::string text;
    text.reserve(piece.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}
} // namespace

TEST(StateReader, EverySpellingOfOurElementsThatXmlAllowsReads)
{
    // Each document holds label "a&b" and PARAM x = 1.5, spelled another way.
    const char* const spellings[] = {
        R"(<?xml version="1.0" encoding="UTF-8"?>
<Root label="a&amp;b"><PARAM id="x" value="1.5"/></Root>)",
        R"(<Root label='a&amp;b'><PARAM value='1.5' id='x'/></Root>)",
        "<Root\n\tlabel = \"a&#38;b\" ><PARAM  id=\"x\"\r\n value=\"1.5\" ></PARAM></Root >",
        "\xEF\xBB\xBF<Root label=\"a&#x26;b\"><PARAM id=\"&#120;\" value=\"1&#46;5\"/></Root>",
        R"(<!-- saved by hand --><?editor keep?><!DOCTYPE Root><root label="a&amp;b">text<![CDATA[<x>]]>
   <?x?>b<!-- - --><PARAM id="x" value="1.5"/><other><PARAM id="y" value="2"/></other></root><!-- end -->
)",
        // The shape that made the renderer hang in JUCE's parser: text, a processing instruction, text.
        R"(<Root label="a&amp;b">a<?x?>b<PARAM id="x" value="1.5"/></Root>)",
    };
    for (const char* text : spellings)
    {
        SCOPED_TRACE(text);
        const auto read = readDocument(text);
        ASSERT_TRUE(read.accepted);
        EXPECT_EQ(read.label, "a&b");
        ASSERT_EQ(read.parameters.size(), 1u) << "only the root's PARAM children are parameters";
        EXPECT_EQ(read.parameters[0].id, "x");
        EXPECT_EQ(read.parameters[0].value, 1.5);
    }

    const auto noValue = readDocument(R"(<Root><PARAM id="x"/><PARAM id="x" value="2"/></Root>)");
    ASSERT_TRUE(noValue.accepted);
    ASSERT_EQ(noValue.parameters.size(), 2u);
    EXPECT_FALSE(noValue.parameters[0].value.has_value()) << "an element without a value takes the default";
    EXPECT_EQ(readDocument("<Root/>").accepted, true);
    EXPECT_EQ(readDocument("<Other/>").accepted, false) << "another plug-in's state";
}

TEST(StateReader, MalformedDocumentsAreRefused)
{
    const std::string tooDeep = repeated("<a>", qm::kMaxStateDepth) + repeated("</a>", qm::kMaxStateDepth);
    const std::string deepest = repeated("<a>", qm::kMaxStateDepth - 1) + repeated("</a>", qm::kMaxStateDepth - 1);
    const std::string refused[] = {
        "",
        "   ",
        "<Root>",
        "<Root></Other>",
        "<Root><a></Root></a>",
        "<Root/><Root/>",
        "<Root/>text",
        "text<Root/>",
        R"(<Root label="a<b"/>)",
        R"(<Root label=a/>)",
        R"(<Root label/>)",
        R"(<Root label="1"other="2"/>)",
        R"(<Root label="1)",
        R"(<Root label="&e;"/>)",
        R"(<Root label="&amp"/>)",
        R"(<Root label="&#;"/>)",
        R"(<Root label="&#x;"/>)",
        R"(<Root label="&#0;"/>)",
        R"(<Root label="&#xD800;"/>)",
        R"(<Root label="&#1114112;"/>)",
        R"(<Root label="&#99999999999999999999;"/>)",
        "<Root>&undeclared;</Root>",
        R"(<!DOCTYPE Root [<!ENTITY e "x">]><Root label="&e;"/>)",
        "<Root><!x></Root>",
        "<![CDATA[x]]><Root/>",
        "<Root><!-- unclosed </Root>",
        "<Root><? ?></Root>",
        R"(<?xml version="1.0")",
        "<Root>" + tooDeep + "</Root>",
    };
    for (const auto& text : refused)
    {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_FALSE(readDocument(text).accepted);
    }
    EXPECT_TRUE(readDocument("<Root>" + deepest + "</Root>").accepted) << "the deepest nesting allowed";
}

// Shapes that crashed or stalled JUCE's parser, at the sizes that did: each is one pass now.
TEST(StateReader, HostileShapesAreReadInOnePass)
{
    // 40,000 nested elements overflowed the stack through the parser's recursion.
    ElementCounter nested;
    EXPECT_FALSE(qm::readStateDocument("<Root>" + repeated("<a>", 40000), nested));
    EXPECT_EQ(nested.deepest, qm::kMaxStateDepth) << "nothing below the bound is walked";

    // 400,000 distinct attribute names in descending order each went to the front of JUCE's
    // global name pool; here they are checked and forgotten.
    std::string names = "<Root";
    for (int i = 400000; i > 0; --i)
        names += " n" + std::to_string(i) + "=\"\"";
    names += " label=\"last\"/>";
    const auto manyNames = readDocument(names);
    EXPECT_TRUE(manyNames.accepted);
    EXPECT_EQ(manyNames.label, "last");

    // A line feed and an apostrophe, 2.4 MB of them: JUCE copied the whole value once per reference.
    const int floodCount = 2400000 / 6;
    const auto flood = readDocument("<Root label=\"" + repeated("&#10;'", floodCount) + "\"/>");
    ASSERT_TRUE(flood.accepted);
    EXPECT_EQ(flood.label.length(), 2 * floodCount);
    EXPECT_TRUE(flood.label.startsWith("\n'\n'"));

    // Half a million elements: the reader reports them all, the common shape keeps a bounded number.
    const auto parameters = readDocument("<Root>" + repeated("<PARAM id=\"x\" value=\"1\"/>", 500000) + "</Root>");
    ASSERT_TRUE(parameters.accepted);
    EXPECT_EQ(parameters.parameters.size(), static_cast<std::size_t>(qm::ParameterDocument::kMaxParameters));
}

TEST(StateReader, TheWrapperIsReadByJucesRule)
{
    const auto wrapped = [](std::string text, int statedLength) {
        std::string bytes = "VC2!";
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>((static_cast<unsigned>(statedLength) >> shift) & 0xff);
        return bytes + text;
    };
    const auto textOf = [](const std::string& bytes) {
        const auto text = qm::wrappedStateText(bytes.data(), static_cast<int>(bytes.size()));
        return text ? std::string(*text) : std::string("(none)");
    };
    EXPECT_EQ(textOf(wrapped("<Root/>", 7) + '\0'), "<Root/>");
    EXPECT_EQ(textOf(wrapped("<Root/>", 1000)), "<Root/>") << "a stated length past the end reads what is there";
    EXPECT_EQ(textOf(wrapped("<Root/>", 3)), "<Ro");
    EXPECT_EQ(textOf(wrapped(std::string("<R\0ot/>", 7), 7)), "<R") << "the text ends at its first NUL";
    EXPECT_EQ(textOf(wrapped("<Root/>", 0)), "(none)");
    EXPECT_EQ(textOf(wrapped("<Root/>", -1)), "(none)");
    EXPECT_EQ(textOf(wrapped("<Root \xff/>", 8)), "(none)") << "malformed UTF-8";
    EXPECT_EQ(textOf("VC2?\x07\0\0\0<Root/>"), "(none)");
    EXPECT_EQ(textOf("VC2!"), "(none)");
    EXPECT_EQ(qm::wrappedStateText(nullptr, 100), std::nullopt);
}

// JUCE's number reader overflows a signed integer on a long run of digits or a long exponent, so
// every number in a state is read by our own; it must still read what JUCE's writer and
// hand-edited files hold.
TEST(StateReader, NumbersAreReadWithoutJucesReader)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::string fortyDigits(40, '7');
    const std::pair<std::string, double> cases[] = {
        {"12.5", 12.5}, {" \t-3", -3.0}, {"+0.25", 0.25}, {"1e-3", 1e-3}, {"7dB", 7.0},
        {"0.10000000000000001", 0.1}, {fortyDigits, 7.7777777777777777e39}, {"1e400", inf},
        {"-1e400", -inf}, {"-inf", -inf}, {"", 0.0}, {"abc", 0.0}, {"+-1", 0.0}, {"-", 0.0},
        // Too small for a double is zero, not infinity, whatever the spelling.
        {"1e-400", 0.0}, {"-1e-400", 0.0}, {"0." + std::string(400, '0') + "1", 0.0}, {"1e4294967301", inf},
        {"1e-4294967301", 0.0}, {"12345e-330", 0.0}, {"0.001e312", inf}, {"0e99999", 0.0},
    };
    for (const auto& [text, expected] : cases)
    {
        EXPECT_EQ(qm::numberFrom(std::string_view(text)), expected) << '"' << text << '"';
        EXPECT_EQ(qm::numberFrom(juce::String(text)), expected) << '"' << text << '"';
    }
    EXPECT_TRUE(std::signbit(qm::numberFrom(std::string_view("-1e-400"))));
    EXPECT_TRUE(std::isnan(qm::numberFrom(std::string_view("NaN"))));
}
