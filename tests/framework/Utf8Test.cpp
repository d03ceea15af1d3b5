// Names from other processes are made well-formed before JUCE ever iterates them.
#include "qm/Utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using qm::isWellFormedUtf8;
using qm::makeWellFormedUtf8;

TEST(Utf8, MalformedBytesBecomeQuestionMarks)
{
    struct Case
    {
        std::string in, out;
    };
    const Case cases[] = {
        {"Anna", "Anna"},
        {"Zo\xc3\xab M\xc3\xbcller", "Zo\xc3\xab M\xc3\xbcller"},       // two-byte letters stay
        {"\xe2\x82\xac 5", "\xe2\x82\xac 5"},                           // the euro sign stays
        {"\xff\xfe ok", "?? ok"},                                       // never valid
        {"cut \xe2\x82", "cut ??"},                                     // a sequence cut short
        {"\xec\xec\xec", "???"},                                        // lead bytes only
        {"\xc0\xaf", "??"},                                             // overlong
        {"\xed\xa0\x80", "???"},                                        // a surrogate
        {"\xf4\x90\x80\x80", "????"},                                   // above U+10FFFF
        {"\x80 lone", "? lone"},                                        // a stray continuation
    };
    for (const auto& c : cases)
    {
        char buffer[48] = {};
        c.in.copy(buffer, c.in.size());
        EXPECT_EQ(isWellFormedUtf8(buffer, sizeof(buffer)), c.in == c.out) << c.in;
        makeWellFormedUtf8(buffer, sizeof(buffer));
        EXPECT_EQ(std::string(buffer), c.out) << c.in;
        EXPECT_TRUE(isWellFormedUtf8(buffer, sizeof(buffer)));
    }
}

TEST(Utf8, CleaningANameTakesOutControlCharactersAndKeepsTheRest)
{
    struct Case
    {
        std::string in, out;
    };
    const Case cases[] = {
        {"Anna", "Anna"},
        {"Zo\xc3\xab \xe2\x82\xac", "Zo\xc3\xab \xe2\x82\xac"},      // letters and signs stay
        {"Ana\nBen", "AnaBen"},                                          // a line feed
        {"\tTab\r", "Tab"},                                              // tab and carriage return
        {"\x1b[2J\x1b]0;title\x07x", "[2J]0;titlex"},                     // escape sequences lose ESC and BEL
        {"del\x7f", "del"},                                              // DEL
        {"csi\xc2\x9b" "1m \xc2\x85nel", "csi1m nel"},                     // C1 controls, encoded
        {"nbsp\xc2\xa0ok", "nbsp\xc2\xa0ok"},                               // U+00A0 is no control
        {"raw \x9b c1", "raw ? c1"},                                      // a raw C1 byte is malformed
        {"\n\n", ""},                                                    // nothing but controls
        {"Ann\xef\xbf\xbe" "e\xef\xbf\xbf", "Anne"},                       // U+FFFE, U+FFFF: no document holds them
        {"ok\xef\xbf\xbd\xef\xbf\xbc", "ok\xef\xbf\xbd\xef\xbf\xbc"},           // U+FFFD, U+FFFC are characters
    };
    for (const auto& c : cases)
    {
        char buffer[48];
        std::memset(buffer, 'X', sizeof(buffer)); // what lies past the end must not come back
        c.in.copy(buffer, c.in.size());
        buffer[c.in.size()] = 0;
        EXPECT_EQ(qm::cleanName(buffer, sizeof(buffer)), c.out.size()) << c.in;
        EXPECT_EQ(std::string(buffer), c.out) << c.in;
        for (std::size_t i = c.out.size(); i <= c.in.size(); ++i)
            EXPECT_EQ(buffer[i], 0) << c.in << " at " << i; // the freed bytes are cleared
        EXPECT_EQ(qm::nameText(c.in.data(), c.in.size()).toStdString(), c.out) << c.in;
    }
}

TEST(Utf8, StopsAtTheEndOfTheBufferWithoutATerminator)
{
    char buffer[4] = {'a', 'b', 'c', '\xe2'};
    EXPECT_FALSE(isWellFormedUtf8(buffer, sizeof(buffer)));
    makeWellFormedUtf8(buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, 4), "abc?");
}

TEST(Utf8, FittingToABudgetCutsBetweenCharacters)
{
    const auto e = juce::String::fromUTF8("\xc3\xa9");        // 2 bytes
    const auto clef = juce::String::fromUTF8("\xf0\x9d\x84\x9e"); // 4 bytes
    struct Case
    {
        juce::String text;
        std::size_t budget;
        juce::String fitted;
    };
    for (const auto& c : {Case{"Ana", 47, "Ana"}, Case{"Anastasia", 4, "Anas"}, Case{"a" + e + e, 4, "a" + e},
                          Case{"a" + e + e, 5, "a" + e + e}, Case{clef + "x", 3, ""}, Case{clef + "x", 4, clef},
                          Case{"abc", 0, ""}})
        EXPECT_EQ(qm::fitUtf8Bytes(c.text, c.budget), c.fitted) << c.text << " in " << c.budget;

    // A host's name of a million characters is cut in one pass.
    const auto huge = juce::String::repeatedString(e, 1000000);
    EXPECT_EQ(qm::fitUtf8Bytes(huge, 47), juce::String::repeatedString(e, 23));
}
