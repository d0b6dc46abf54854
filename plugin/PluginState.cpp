#include "plugin/PluginProcessor.h"

#include "dsp/StateCodec.h"

#include <cmath>
#include <exception>
#include <optional>

namespace
{
const juce::Identifier paramType ("PARAM");
const juce::Identifier paramId ("id");
const juce::Identifier paramValue ("value");
const char* const stateVersionAttribute = "stateVersion";
const char* const leftProfileName = "NoiseProfileL";
const char* const rightProfileName = "NoiseProfileR";

// States of this version hold 30 elements. A text with many more openings could nest
// them deep enough to overflow the stack of the framework's recursive XML reader.
constexpr int maxElementOpenings = 256;

void log (const juce::String& line) { juce::Logger::writeToLog (line); }

// Whether the XML text the framework would read from this block is safe to parse: few enough
// element openings for its recursive reader, and valid UTF-8 (its reader steps over a
// malformed sequence by the length the lead byte claims, past the end of the text). Mirrors
// the container checks of getXmlFromBinary.
bool xmlTextIsSafe (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true;

    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return true;

    const auto span = juce::jmin (sizeInBytes - 8, length);
    return juce::CharPointer_UTF8::isValidString (bytes + 8, span)
           && statecodec::countElementOpenings (bytes + 8, (std::size_t) span, maxElementOpenings) <= maxElementOpenings;
}

// A finite number at the start of a "value" text (as the framework reads it), or nothing.
std::optional<double> readFiniteNumber (const juce::var& v)
{
    if (v.isString())
    {
        const auto text = v.toString();
        auto start = text.getCharPointer().findEndOfWhitespace();
        auto p = start;
        const double d = juce::CharacterFunctions::readDoubleValue (p);
        if (p == start || ! std::isfinite (d))
            return std::nullopt;
        return d;
    }

    if (v.isDouble() || v.isInt() || v.isInt64() || v.isBool())
    {
        const double d = (double) v;
        if (std::isfinite (d))
            return d;
    }
    return std::nullopt;
}

void removeAllChildrenNamed (juce::XmlElement& root, const char* name)
{
    while (auto* child = root.getChildByName (name))
        root.removeChildElement (child, true);
}
} // namespace

void BrevaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    auto xml = state.createXml();
    if (xml == nullptr)
        return;

    xml->setAttribute (stateVersionAttribute, currentStateVersion);

    // A restored state carries its profile elements inside the tree; every one of them is
    // stale now (a later restore reads the first element of each name).
    removeAllChildrenNamed (*xml, leftProfileName);
    removeAllChildrenNamed (*xml, rightProfileName);

    xml->addChildElement (leftEngine.createProfileXml (leftProfileName).release());
    xml->addChildElement (rightEngine.createProfileXml (rightProfileName).release());

    copyXmlToBinary (*xml, destData);
}

void BrevaneAudioProcessor::sanitiseRestoredParameters (juce::ValueTree& restored) const
{
    for (auto child : restored)
    {
        if (! child.hasType (paramType) || ! child.hasProperty (paramValue))
            continue;

        const auto id = child.getProperty (paramId).toString();
        auto* param = parameters.getParameter (id);
        if (param == nullptr)
            continue;

        // Learning is never restored: storing 0 here also keeps the restore itself from
        // raising a learn request that the audio thread could serve before it is cleared.
        if (id == ParameterIDs::isLearning.getParamID())
        {
            child.setProperty (paramValue, 0.0, nullptr);
            continue;
        }

        const auto& range = param->getNormalisableRange();
        const auto number = readFiniteNumber (child.getProperty (paramValue));

        if (! number.has_value())
            child.setProperty (paramValue, range.convertFrom0to1 (param->getDefaultValue()), nullptr);
        else if (*number < range.start || *number > range.end)
            child.setProperty (paramValue, juce::jlimit ((double) range.start, (double) range.end, *number), nullptr);
    }
}

std::unique_ptr<juce::XmlElement> BrevaneAudioProcessor::readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || ! xmlTextIsSafe (data, sizeInBytes))
        return nullptr;
    return getXmlFromBinary (data, sizeInBytes);
}

void BrevaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
    {
        log ("[QV-3] setStateInformation: invalid input (null or zero size)");
        return;
    }

    std::unique_ptr<juce::XmlElement> xml;
    try
    {
        xml = readStateXml (data, sizeInBytes);
    }
    catch (const std::exception& e)
    {
        log ("[QV-3] setStateInformation: XML parse exception: " + juce::String (e.what()));
        return;
    }

    if (xml == nullptr || ! xml->hasTagName ("Parameters"))
    {
        log ("[QV-3] setStateInformation: invalid XML root tag");
        return;
    }

    const int version = statecodec::leadingInteger (xml->getStringAttribute (stateVersionAttribute));
    if (version == 0)
    {
        log ("[QV-3] setStateInformation: state has no stateVersion (pre-v1.0.0); attempting read anyway");
    }
    else if (version > currentStateVersion)
    {
        log ("[QV-3] setStateInformation: state version " + juce::String (version) + " newer than plugin ("
             + juce::String (currentStateVersion) + "); aborting restore");
        return;
    }

    try
    {
        if (auto* e = xml->getChildByName (leftProfileName))
            leftEngine.restoreProfileXml (*e);
        if (auto* e = xml->getChildByName (rightProfileName))
            rightEngine.restoreProfileXml (*e);

        auto restored = juce::ValueTree::fromXml (*xml);
        sanitiseRestoredParameters (restored);
        parameters.replaceState (restored);

        learnRequested.store (false);
        switchLearningOff();
    }
    catch (const std::exception& e)
    {
        log ("[QV-3] setStateInformation: replaceState exception: " + juce::String (e.what()));
    }
}
