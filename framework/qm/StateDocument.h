// Reading a saved plug-in state safely: JUCE's binary XML wrapper, refused whenever the document
// holds anything a plug-in's own writer never produces, and numbers read without JUCE's reader.
// Any client's state decoder starts here.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>

namespace qm
{
/** No state of ours comes near this; a larger document is refused unread. */
constexpr std::size_t kMaxStateDocumentBytes = 16u << 20;

/** The document inside JUCE's binary wrapper ("VC2!", length, UTF-8 XML), or null when the bytes
    are not well-formed UTF-8, not a plain document (below), fail to parse or end early. */
std::unique_ptr<juce::XmlElement> parseStateDocument(const void* data, int sizeInBytes);

/** True when the XML text holds nothing our writer never produces: no processing instruction
    after the declaration, no DOCTYPE, comment or CDATA, no entity references but the five
    predefined and numeric ones (JUCE 7's parser loops for ever on some of those), and no more
    text, or references within one value, than JUCE's parser reads in a moment. */
bool isPlainDocument(const char* text, std::size_t size);

/** A number as our writer spells it, read without JUCE's reader, which overflows a signed integer
    on a long run of digits. Leading white space and one '+' are skipped and what follows the
    number is ignored, as JUCE does; "nan" and "inf" read as such, a value beyond the double
    range as an infinity, and text with no number as 0. */
double numberFrom(const juce::String& text);

/** Rewrites the value of every parameter element as a number read by numberFrom, so that nothing
    later hands the text to JUCE's number reader. */
void readParameterValues(juce::ValueTree& parameters, const juce::Identifier& parameterType,
                         const juce::Identifier& valueName);
} // namespace qm
