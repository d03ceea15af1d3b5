// The renderer's one-line progress bar on stderr, shared by a single render and a batch.
#pragma once

#include <iostream>
#include <string>

#include <juce_core/juce_core.h>

namespace velmartools
{
class ProgressBar
{
public:
    /** Redraws the bar only when the percentage moves. */
    void show(double fraction, const juce::String& label)
    {
        constexpr int kWidth = 40; // characters of the bar
        constexpr double kPercent = 100.0;
        const int percent = juce::roundToInt(juce::jlimit(0.0, 1.0, fraction) * kPercent);
        if (percent == shownPercent)
            return;
        shownPercent = percent;
        const int filled = juce::roundToInt(percent / kPercent * kWidth);
        std::cerr << "\r" << label << " [" << std::string(static_cast<size_t>(filled), '#')
                  << std::string(static_cast<size_t>(kWidth - filled), '.') << "] " << percent << "%" << std::flush;
    }

    /** Ends the bar's line, so that whatever is printed next starts on its own. */
    void finish()
    {
        if (shownPercent >= 0)
            std::cerr << "\n";
        shownPercent = -1;
    }

private:
    int shownPercent = -1;
};
} // namespace velmartools
