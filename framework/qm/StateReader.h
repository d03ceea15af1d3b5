// Reading a saved plug-in state with a reader of our own: JUCE's binary wrapper, then the XML
// document in one pass, without recursion and without storing or pooling anything the client
// does not ask for. JUCE's XmlDocument and its number readers never see a state.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace qm
{
/** No state of ours comes near this; a larger document is refused unread. */
constexpr std::size_t kMaxStateDocumentBytes = 16u << 20;

/** Our states nest three deep (root, a list, its items). A little room is left for what another
    writer adds, and anything deeper is refused rather than walked. */
constexpr int kMaxStateDepth = 8;

/** The XML text inside JUCE's binary wrapper ("VC2!", a 32-bit length, UTF-8 text), decoded by
    JUCE's own rule: the smaller of the stated length and the bytes present, up to the first NUL.
    Nothing when the wrapper is wrong, the text is empty, too large or not well-formed UTF-8. */
std::optional<std::string_view> wrappedStateText(const void* data, int sizeInBytes);

/** The attributes of one start tag, looked up by name on demand. Values keep their references;
    attributeText() resolves them. The reader has checked the tag, so a lookup cannot fail. */
class StateAttributes
{
public:
    explicit StateAttributes(std::string_view attributesText) : text(attributesText) {}

    /** The raw value of the first attribute of that name. */
    std::optional<std::string_view> find(std::string_view name) const;

private:
    std::string_view text;
};

/** What a client reads from a document: every element down to kMaxStateDepth, in document order,
    with its depth (1 for the root). Text, comments and processing instructions are skipped. */
class StateVisitor
{
public:
    virtual ~StateVisitor() = default;
    virtual void element(int depth, std::string_view name, const StateAttributes& attributes) = 0;
};

/** Reads a whole document, which must be well-formed XML: an optional declaration, comments,
    processing instructions and a DOCTYPE without an internal subset around exactly one root;
    attributes in either quote; the five predefined entities and numeric character references.
    Linear in the text. False, after telling the visitor about the elements before the fault,
    when the document is malformed, deeper than kMaxStateDepth or larger than
    kMaxStateDocumentBytes: a client keeps what it read only when this returns true. */
bool readStateDocument(std::string_view text, StateVisitor& visitor);

/** An attribute value with its references resolved. Literal white space is kept as it stands,
    as earlier versions read it. */
juce::String attributeText(std::string_view rawValue);

/** A number as our writer spells it: leading white space and one '+' skipped, what follows the
    number ignored, "nan" and "inf" read as such, a value beyond the double range as an infinity,
    one too small for it as zero, and text with no number as 0. */
double numberFrom(std::string_view text);
double numberFrom(const juce::String& text);

/** The shape both of our plug-ins write: a root element that carries a few attributes, with one
    <PARAM id=".." value=".."/> per parameter. Other elements are left to a subclass. */
/** The names JUCE's parameter tree saves each parameter under: <PARAM id=".." value=".."/>. */
namespace parameterNames
{
inline constexpr const char* element = "PARAM";
inline constexpr const char* id = "id";
inline constexpr const char* value = "value";
} // namespace parameterNames

class ParameterDocument : public StateVisitor
{
public:
    struct Parameter
    {
        juce::String id;
        std::optional<double> value; // absent when the element has no "value"
    };

    /** Far above any plug-in's parameter count; further elements are ignored. */
    static constexpr int kMaxParameters = 256;

    ParameterDocument(std::string_view rootTag, std::vector<std::string_view> rootAttributeNames);

    /** Reads the document; false when it is malformed or its root is another tag (compared
        ignoring case). */
    bool read(std::string_view text);

    /** The root attribute of that name (one of those given at construction), or empty text. */
    juce::String rootAttribute(std::string_view name) const;
    const std::vector<Parameter>& parameters() const { return parameterList; }

    void element(int depth, std::string_view name, const StateAttributes& attributes) override;

protected:
    /** Every element below the root that is not a parameter. */
    virtual void otherElement(int depth, std::string_view name, const StateAttributes& attributes);

private:
    std::string_view root;
    std::vector<std::string_view> attributeNames;
    std::vector<juce::String> attributeValues;
    std::vector<Parameter> parameterList;
    bool rootMatches = false;
};
} // namespace qm
