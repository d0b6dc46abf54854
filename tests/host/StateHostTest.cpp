/*
 * Takes saved state out of one hosted instance, unpacks it down to the plug-in's own XML, and
 * hands it to a second instance to see what arrives. The helpers work in layers: find the block
 * inside the decoded component, parse it, or splice an edited one back and re-encode. Host-side
 * parameter changes are followed by processed blocks and a message pump before the state is saved,
 * because notifications arrive asynchronously.
 */
#include <gtest/gtest.h>

#include "host/HostedPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The saved state through the built VST3 bundle: the host keeps its own envelope, with the
// plug-in's block ("VC2!") inside the component state, followed by the wrapper's own data.
namespace
{
// Serves only as a scope: the using-declarations expose the base's static XML converters publicly,
// so they are called without an object. The base's pure virtual methods leave Container abstract.
struct Container : juce::AudioProcessor
{
    using juce::AudioProcessor::copyXmlToBinary;
    using juce::AudioProcessor::getXmlFromBinary;
};

// The component state inside the host's envelope, and where the plug-in's block sits in it.
struct Envelope
{
    std::unique_ptr<juce::XmlElement> xml;
    juce::MemoryBlock component;
    // blobStart is a byte offset into component. blobSize counts the whole block, header and
    // closing zero byte included, and stays 0 when no block is found.
    size_t blobStart = 0, blobSize = 0;
};

// Unwraps two layers: the envelope is itself XML in JUCE's binary form, and its IComponent element
// holds the component state as Base64 text.
Envelope open (const juce::MemoryBlock& hostState)
{
    Envelope e;
    e.xml = Container::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (e.xml == nullptr || e.xml->getChildByName ("IComponent") == nullptr)
    {
        ADD_FAILURE() << "no component state in the host's envelope";
        return e;
    }
    e.component.fromBase64Encoding (e.xml->getChildByName ("IComponent")->getAllSubText().trim());
    const auto* bytes = static_cast<const char*> (e.component.getData());
    // The search takes the first marker it meets. Requiring eight bytes from i keeps both the
    // marker and the length behind it inside the buffer.
    for (size_t i = 0; i + 8 <= e.component.getSize(); ++i)
    {
        if (std::memcmp (bytes + i, "VC2!", 4) == 0)
        {
            e.blobStart = i;
            // The little-endian length covers only the XML text. The 9 adds four marker bytes,
            // four length bytes and the closing zero byte, so 500 bytes of text make a block of
            // 509.
            e.blobSize = 9 + juce::ByteOrder::littleEndianInt (bytes + i + 4);
            break;
        }
    }
    if (e.blobSize == 0 || e.blobStart + e.blobSize > e.component.getSize())
        ADD_FAILURE() << "no plug-in block in the component state";
    return e;
}

std::unique_ptr<juce::XmlElement> pluginXml (const juce::MemoryBlock& hostState)
{
    const auto e = open (hostState);
    return Container::getXmlFromBinary (static_cast<const char*> (e.component.getData()) + e.blobStart, (int) e.blobSize);
}

// The host state with the plug-in's block replaced (the wrapper's trailing data is kept).
juce::MemoryBlock withPluginXml (const juce::MemoryBlock& hostState, const juce::XmlElement& xml)
{
    auto e = open (hostState);
    juce::MemoryBlock blob;
    Container::copyXmlToBinary (xml, blob);

    juce::MemoryBlock component;
    // The new block may differ in length, so the component is rebuilt from prefix, block and tail.
    // With 1000 bytes, blobStart 40 and blobSize 509, the first 40 and the last 451 bytes are
    // kept.
    component.append (e.component.getData(), e.blobStart);
    component.append (blob.getData(), blob.getSize());
    component.append (static_cast<const char*> (e.component.getData()) + e.blobStart + e.blobSize,
                      e.component.getSize() - e.blobStart - e.blobSize);

    auto* c = e.xml->getChildByName ("IComponent");
    // The old text has to go first: open joins all text inside the element, so leftovers would be
    // decoded together with the new.
    c->deleteAllTextElements();
    c->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock out;
    Container::copyXmlToBinary (*e.xml, out);
    return out;
}

juce::MemoryBlock hostSave (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

void processSilence (juce::AudioPluginInstance& p, int blocks)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        // processBlock writes its output into this same buffer, so without clearing, the next
        // block would be fed the previous output.
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}

juce::String paramValue (const juce::XmlElement& root, const juce::String& id)
{
    for (auto* c : root.getChildWithTagNameIterator ("PARAM"))
        if (c->getStringAttribute ("id") == id)
            return c->getStringAttribute ("value");
    return {};
}

std::vector<float> profileValues (const juce::XmlElement& root, const char* name)
{
    std::vector<float> v;
    juce::MemoryBlock bytes;
    if (auto* e = root.getChildByName (name); e != nullptr && bytes.fromBase64Encoding (e->getStringAttribute ("profile")))
    {
        // The attribute holds raw 32-bit floats: 4100 bytes make 1025 values. A missing element or
        // undecodable text leaves the vector empty.
        v.resize (bytes.getSize() / 4);
        std::memcpy (v.data(), bytes.getData(), v.size() * 4);
    }
    return v;
}

// Builds a repeating ramp without zeros: for scale 0.01 it climbs from about 0.0001 at k = 0 to
// 0.01 at k = 96, then restarts. Different scales make swapped channels show.
std::vector<float> recognisableProfile (float scale)
{
    std::vector<float> v (1025);
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = scale * (float) (k % 97 + 1) / 97.0f;
    return v;
}
} // namespace

TEST (Vst3HostState, ParametersAndProfilesTravelBetweenTwoInstances)
{
    auto a = hostedplugin::create (48000.0, 512);
    auto b = hostedplugin::create (44100.0, 512);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    a->prepareToPlay (48000.0, 512);
    b->prepareToPlay (44100.0, 512);

    // Give instance A two distinct profiles through its own state, as a reopened project would.
    const auto left = recognisableProfile (0.01f), right = recognisableProfile (0.03f);
    {
        auto xml = pluginXml (hostSave (*a));
        ASSERT_NE (xml, nullptr);
        for (auto [name, values] : { std::pair { "NoiseProfileL", &left }, std::pair { "NoiseProfileR", &right } })
        {
            auto* e = xml->getChildByName (name);
            ASSERT_NE (e, nullptr);
            juce::MemoryBlock bytes (values->data(), values->size() * 4);
            e->setAttribute ("ready", 1);
            e->setAttribute ("profile", bytes.toBase64Encoding());
        }
        const auto injected = withPluginXml (hostSave (*a), *xml);
        a->setStateInformation (injected.getData(), (int) injected.getSize());
    }

    // Host-side parameter changes, as automation or a generic editor makes them.
    struct Change
    {
        int index;
        const char* id;
        float plain;
    };
    const Change changes[] = {
        { 0, "tarvishAmount", 0.42f }, { 1, "outputGain", -7.5f }, { 3, "nrEnabled", 1.0f },
        { 4, "eq1En", 1.0f }, { 6, "eq1Freq", 300.0f }, { 14, "eq3Freq", 4200.0f },
        { 23, "resoAmount", 0.9f }, { 25, "resoHighFreq", 9000.0f }, { 26, "artifactGuard", 1.0f },
        { 27, "noiseTracking", 1.0f }, { 28, "humRemoval", 1.0f }, { 29, "resoTracking", 1.0f },
    };
    const auto& params = a->getParameters();
    for (const auto& c : changes)
    {
        ASSERT_EQ (params[c.index]->getName (100).isNotEmpty(), true);
        // The host sets normalised values, so the plain number goes through the parameter's text
        // conversion: -7.5 in a range of -24 to 24 becomes 16.5 / 48 = 0.34375.
        params[c.index]->setValueNotifyingHost (params[c.index]->getValueForText (juce::String (c.plain)));
    }
    processSilence (*a, 4);
    hostedplugin::pumpMessages();

    const auto fromA = hostSave (*a);
    b->setStateInformation (fromA.getData(), (int) fromA.getSize());
    processSilence (*b, 4);
    hostedplugin::pumpMessages();
    const auto fromB = hostSave (*b);

    const auto xa = pluginXml (fromA), xb = pluginXml (fromB);
    ASSERT_NE (xa, nullptr);
    ASSERT_NE (xb, nullptr);
    for (const auto& c : changes)
    {
        EXPECT_NEAR (paramValue (*xa, c.id).getFloatValue(), c.plain, 1e-3f) << c.id << " in A's state";
        EXPECT_EQ (paramValue (*xb, c.id), paramValue (*xa, c.id)) << c.id;
        EXPECT_NEAR (b->getParameters()[c.index]->getValue(), a->getParameters()[c.index]->getValue(), 1e-6f) << c.id;
    }

    for (auto [name, values] : { std::pair { "NoiseProfileL", &left }, std::pair { "NoiseProfileR", &right } })
    {
        SCOPED_TRACE (name);
        ASSERT_NE (xb->getChildByName (name), nullptr);
        EXPECT_EQ (xb->getChildByName (name)->getIntAttribute ("ready"), 1);
        EXPECT_EQ (xb->getChildByName (name)->getStringAttribute ("profile"),
                   xa->getChildByName (name)->getStringAttribute ("profile"));
        // Exact float equality holds because the profile travels as bytes, never as decimal text.
        EXPECT_EQ (profileValues (*xb, name), *values);
    }
    // The profile is unchanged, yet the rate saved beside it is B's own 44100, not the 48000 of
    // the instance it came from.
    EXPECT_EQ (xb->getChildByName ("NoiseProfileL")->getStringAttribute ("sampleRate"), "44100.0");

    a->releaseResources();
    b->releaseResources();
}

TEST (Vst3HostState, ALearnedProfileTravelsBetweenTwoInstances)
{
    auto a = hostedplugin::create (48000.0, 512);
    auto b = hostedplugin::create (48000.0, 512);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    a->prepareToPlay (48000.0, 512);
    b->prepareToPlay (48000.0, 512);

    // Switch learning on host-side and play nine seconds of steady noise.
    a->getParameters()[2]->setValueNotifyingHost (1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random rng (11);
    // Integer division cuts 843.75 to 843 blocks, or 431616 samples, just under nine seconds.
    for (int block = 0; block < 9 * 48000 / 512; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.1f * (rng.nextFloat() * 2.0f - 1.0f));
        a->processBlock (buffer, midi);
    }
    hostedplugin::pumpMessages();

    const auto fromA = hostSave (*a);
    const auto xa = pluginXml (fromA);
    ASSERT_NE (xa, nullptr);
    b->setStateInformation (fromA.getData(), (int) fromA.getSize());
    const auto xb = pluginXml (hostSave (*b));
    ASSERT_NE (xb, nullptr);

    for (const char* name : { "NoiseProfileL", "NoiseProfileR" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (xa->getChildByName (name)->getIntAttribute ("ready"), 1) << "the pass finished";
        const auto learned = profileValues (*xa, name);
        // This has to end the test on failure: for an empty vector max_element returns end, which
        // the next line would dereference.
        ASSERT_EQ (learned.size(), 1025u);
        EXPECT_GT (*std::max_element (learned.begin(), learned.end()), 0.0f);
        EXPECT_EQ (xb->getChildByName (name)->getIntAttribute ("ready"), 1);
        EXPECT_EQ (xb->getChildByName (name)->getStringAttribute ("profile"),
                   xa->getChildByName (name)->getStringAttribute ("profile"));
    }
    // The test switches learning on and never off, yet the state restored into B must show it off
    // once the pass has finished.
    EXPECT_EQ (paramValue (*xb, "isLearning").getFloatValue(), 0.0f);
    a->releaseResources();
    b->releaseResources();
}
