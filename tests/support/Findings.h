// What a test's child process found wrong: gtest's checks do not reach the parent from a child
// (another user's process, or one with a private mount namespace), so each finding is printed as
// it is found and the exit status says whether there was any.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <string>

namespace testsupport
{
/** What a child process found wrong, printed as it is found; the child's exit status says whether
    anything was. */
class Findings
{
public:
    void expect(bool condition, const std::string& what)
    {
        if (!condition)
        {
            std::fprintf(stderr, "  not so: %s\n", what.c_str());
            failed = true;
        }
    }
    void expectHas(const juce::String& text, const char* part)
    {
        expect(text.contains(part), (juce::String("'") + text + "' says '" + part + "'").toStdString());
    }
    int status() const { return failed ? 1 : 0; }

private:
    bool failed = false;
};
} // namespace testsupport
