/*
 * Moves processor state between its binary form and XML, and builds and reads the noise profiles
 * inside it. save and restore go through the processor, while parse and pack handle only the
 * container around the XML. Profiles are written by profileElement and read back from a saved
 * state by savedProfile, which relies on the same attribute names and on four-byte floats.
 */
#include "support/StateHelpers.h"

#include "dsp/StateCodec.h"
#include "support/ProcessorRunner.h"

#include <cmath>
#include <cstring>

namespace teststate
{
namespace
{
// getXmlFromBinary / copyXmlToBinary are protected statics of the processor base.
struct ContainerAccess : juce::AudioProcessor
{
    using juce::AudioProcessor::copyXmlToBinary;
    using juce::AudioProcessor::getXmlFromBinary;
};
} // namespace

juce::MemoryBlock save (BrevaneAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (BrevaneAudioProcessor& p, const juce::MemoryBlock& state)
{
    p.setStateInformation (state.getData(), (int) state.getSize());
}

std::unique_ptr<juce::XmlElement> parse (const juce::MemoryBlock& state)
{
    return ContainerAccess::getXmlFromBinary (state.getData(), (int) state.getSize());
}

juce::MemoryBlock pack (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    ContainerAccess::copyXmlToBinary (xml, block);
    return block;
}

juce::MemoryBlock edited (const juce::MemoryBlock& state, const std::function<void (juce::XmlElement&)>& edit)
{
    auto xml = parse (state);
    edit (*xml);
    // Packing again writes a new container header, so an edit may change the length of the XML.
    return pack (*xml);
}

std::vector<float> parameterValues (BrevaneAudioProcessor& p)
{
    std::vector<float> v;
    // The fixed order of all() lets two results be compared index by index.
    for (const auto* id : ParameterIDs::all())
        v.push_back (testrun::getParameter (p, *id));
    return v;
}

std::vector<float> makeProfile (float seed)
{
    std::vector<float> v ((size_t) SpectralEngine::numBins);
    // Bin 0 equals the seed. For seed 1, bin 100 is (1 + 0.5 sin 1) / 2, about 0.71. The sine
    // factor stays between 0.5 and 1.5, so a positive seed gives only positive values.
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = seed * (1.0f + 0.5f * std::sin (0.01f * (float) k * seed)) / (1.0f + 0.01f * (float) k);
    return v;
}

std::unique_ptr<juce::XmlElement> profileElement (const char* name, const std::vector<float>& values, bool ready)
{
    auto e = std::make_unique<juce::XmlElement> (name);
    e->setAttribute ("ready", ready ? 1 : 0);
    // Taken from the vector, so a profile of another length still describes itself consistently.
    e->setAttribute ("numBins", (int) values.size());
    e->setAttribute ("sampleRate", 44100.0);
    e->setAttribute ("profile", statecodec::encodeFloats (values.data(), (int) values.size()));
    return e;
}

void giveProfiles (BrevaneAudioProcessor& p, const std::vector<float>& left, const std::vector<float>& right, bool ready)
{
    p.leftEngine.restoreProfileXml (*profileElement ("NoiseProfileL", left, ready));
    p.rightEngine.restoreProfileXml (*profileElement ("NoiseProfileR", right, ready));
}

SavedProfile savedProfile (const juce::MemoryBlock& state, const char* elementName)
{
    // A state that does not parse, or lacks the element, returns this default: not ready, with no
    // values.
    SavedProfile result;
    auto xml = parse (state);
    if (xml == nullptr)
        return result;
    auto* e = xml->getChildByName (elementName);
    if (e == nullptr)
        return result;

    result.ready = e->getIntAttribute ("ready") != 0;
    // The raw text is kept even when it does not decode, in which case values stays empty.
    result.text = e->getStringAttribute ("profile");
    juce::MemoryBlock bytes;
    if (bytes.fromBase64Encoding (result.text))
    {
        // Whole floats only: 10 bytes would give 2 values, and the last 2 bytes are dropped.
        result.values.resize (bytes.getSize() / 4);
        std::memcpy (result.values.data(), bytes.getData(), result.values.size() * 4);
    }
    return result;
}
} // namespace teststate
