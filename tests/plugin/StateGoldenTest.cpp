#include <gtest/gtest.h>

#include "support/ProcessorRunner.h"
#include "support/StateHelpers.h"

#include <cstdlib>

// A state saved by version 1.0.0, checked in. Hosts keep projects for years: every later
// version must restore it to exactly these parameters and profiles. To write it again
// (only when the format is meant to change, which it must not), run this test with
// QV3_WRITE_GOLDEN_STATE=1.
namespace
{
namespace id = ParameterIDs;

const juce::File goldenFile() { return juce::File (QV3_TEST_DATA_DIR).getChildFile ("state-v1.0.0.bin"); }

struct GoldenParameter
{
    const juce::ParameterID* param;
    float value;
};

const std::vector<GoldenParameter>& goldenParameters()
{
    static const std::vector<GoldenParameter> table {
        { &id::tarvishAmount, 0.63f }, { &id::outputGain, -3.7f }, { &id::isLearning, 0.0f },
        { &id::nrEnabled, 1.0f },      { &id::eq1En, 1.0f },       { &id::eq1Type, 1.0f },
        { &id::eq1Freq, 84.3f },       { &id::eq1Gain, -5.5f },    { &id::eq1Q, 1.2f },
        { &id::eq2En, 1.0f },          { &id::eq2Freq, 640.0f },   { &id::eq2Gain, 2.5f },
        { &id::eq2Q, 0.45f },          { &id::eq3En, 0.0f },       { &id::eq3Freq, 3150.0f },
        { &id::eq3Gain, -12.0f },      { &id::eq3Q, 4.0f },        { &id::eq4En, 1.0f },
        { &id::eq4Type, 0.0f },        { &id::eq4Freq, 11000.0f }, { &id::eq4Gain, 7.0f },
        { &id::eq4Q, 0.9f },           { &id::resoEnabled, 1.0f }, { &id::resoAmount, 0.8f },
        { &id::resoLowFreq, 350.0f },  { &id::resoHighFreq, 5200.0f },
    };
    return table;
}

// Plain integer arithmetic and one float multiply: identical on every platform and library.
std::vector<float> goldenProfile (int channel)
{
    std::vector<float> v ((size_t) SpectralEngine::numBins);
    for (int k = 0; k < SpectralEngine::numBins; ++k)
        v[(size_t) k] = (float) ((k * (37 + channel) + 11 * channel) % 101 + 1) * 0.0009765625f;
    return v;
}
} // namespace

TEST (StateGolden, RestoresToTheSameParametersAndProfiles)
{
    if (std::getenv ("QV3_WRITE_GOLDEN_STATE") != nullptr)
    {
        BrevaneAudioProcessor writer;
        writer.prepareToPlay (48000.0, 512);
        for (const auto& g : goldenParameters())
            testrun::setParameter (writer, *g.param, g.value);
        teststate::giveProfiles (writer, goldenProfile (0), goldenProfile (1));
        const auto block = teststate::save (writer);
        ASSERT_TRUE (goldenFile().replaceWithData (block.getData(), block.getSize()));
    }

    juce::MemoryBlock golden;
    ASSERT_TRUE (goldenFile().loadFileAsData (golden)) << goldenFile().getFullPathName();

    teststate::LogCapture log;
    BrevaneAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    for (const auto* later : { &id::artifactGuard, &id::noiseTracking, &id::humRemoval, &id::resoTracking })
        testrun::setParameter (p, *later, 1.0f);
    teststate::restore (p, golden);
    EXPECT_TRUE (log.lines().empty()) << log.lines().front();

    for (const auto& g : goldenParameters())
        EXPECT_NEAR (testrun::getParameter (p, *g.param), g.value, 1e-5f) << g.param->getParamID();
    // The switches came after 1.0.0: its states restore with them off, as 1.0.0 sounded.
    for (const auto* later : { &id::artifactGuard, &id::noiseTracking, &id::humRemoval, &id::resoTracking })
        EXPECT_EQ (testrun::getParameter (p, *later), 0.0f) << later->getParamID();

    // The engines run with the saved profiles, and save them again bit for bit.
    testrun::processInBlocks (p, { std::vector<float> (512), std::vector<float> (512) }, 512);
    EXPECT_TRUE (p.leftEngine.profileReady.load());
    EXPECT_TRUE (p.rightEngine.profileReady.load());
    EXPECT_EQ (p.leftEngine.noiseProfile(), goldenProfile (0));
    EXPECT_EQ (p.rightEngine.noiseProfile(), goldenProfile (1));

    const auto again = teststate::save (p);
    for (const char* name : { "NoiseProfileL", "NoiseProfileR" })
        EXPECT_EQ (teststate::savedProfile (again, name).text, teststate::savedProfile (golden, name).text) << name;
}
