// Strict number parsing for the tools.
#include "common/Numbers.h"

#include <cmath>
#include <cstdlib>

namespace velmartools
{
bool parseNumber(const juce::String& text, double& value)
{
    const std::string s = text.toStdString();
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size() && std::isfinite(value);
}
} // namespace velmartools
