#include <gtest/gtest.h>

#include "dsp/AnalysisFeed.h"
#include "dsp/SharedTables.h"
#include "dsp/SpectralEngine.h"
#include "support/Signals.h"


namespace
{
void feed (SpectralEngine& engine, std::vector<float> signal, int block = 512)
{
    for (size_t pos = 0; pos < signal.size(); pos += (size_t) block)
    {
        float* ptr = signal.data() + pos;
        juce::AudioBuffer<float> view (&ptr, 1, (int) std::min ((size_t) block, signal.size() - pos));
        engine.process (view, 0.0f);
    }
}

bool allZero (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return x == 0.0f; });
}

struct AnalysisFeedEngine : ::testing::Test
{
    void SetUp() override
    {
        engine.prepare (44100.0);
        engine.analysisFeed.displayFeedUsers = 1; // as an open editor does
    }
    SpectralEngine engine;
    const AnalysisFeed& display = engine.analysisFeed;
};

std::vector<float> levelsOf (const std::vector<float>& magnitudes)
{
    std::vector<float> levels;
    for (float m : magnitudes)
        levels.push_back (displayLevel (m));
    return levels;
}
} // namespace

TEST (DisplayLevel, MapsMagnitudesToNinetyDecibelRange)
{
    initialiseSharedTables();
    struct Case { float magnitude, level, tolerance; };
    const Case cases[] = {
        { 1024.0f, 1.0f, 0.0f },
        { 8192.0f, 1.0f, 0.0f },                               // above the top: clamped
        { 102.4f, 1.0f - 20.0f / 90.0f, 1.0e-4f },             // 20 dB down
        { 1024.0f * std::pow (10.0f, -4.5f), 0.0f, 1.0e-5f },  // 90 dB down: the floor
        { 1.0e-3f, 0.0f, 0.0f },
        { 0.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (displayLevel (c.magnitude), c.level, c.tolerance) << "magnitude " << c.magnitude;
}

// Outside learning the input shown is the one published a frame earlier (the frame whose
// output is shown next to it); while learning it is the current one.
TEST (AnalysisFeed, InputShownLagsOneFrameOutsideLearningOnly)
{
    AnalysisFeed feed;
    const std::vector<float> first (AnalysisFeed::numBins, 1024.0f), second (AnalysisFeed::numBins, 102.4f),
                             third (AnalysisFeed::numBins, 10.24f);

    feed.publishInput (first.data(), false);
    EXPECT_TRUE (allZero (feed.inputSpectrumDisplay)) << "nothing published before";
    feed.publishInput (second.data(), false);
    EXPECT_EQ (feed.inputSpectrumDisplay, levelsOf (first));

    feed.publishInput (third.data(), true);
    EXPECT_EQ (feed.inputSpectrumDisplay, levelsOf (third));
    feed.publishInput (first.data(), false); // the first frame after learning shows the last learned one
    EXPECT_EQ (feed.inputSpectrumDisplay, levelsOf (third));
}

// Outside learning the input display lags one frame, so it shows the frame the output
// display shows: with no stage active both are the same spectrum, bit for bit.
TEST_F (AnalysisFeedEngine, InputAndOutputDisplaysShowTheSameFrame)
{
    feed (engine, testsignals::whiteNoise (8 * 512, 0.1f, 3));
    EXPECT_FALSE (allZero (display.inputSpectrumDisplay));
    EXPECT_EQ (display.inputSpectrumDisplay, display.outputSpectrumDisplay);
}

TEST_F (AnalysisFeedEngine, DuringLearningTheInputDisplayLeadsTheOutput)
{
    feed (engine, testsignals::whiteNoise (8 * 512, 0.1f, 3));
    engine.beginLearning();
    feed (engine, testsignals::whiteNoise (4 * 512, 0.1f, 4));
    EXPECT_FALSE (allZero (display.inputSpectrumDisplay));
    EXPECT_NE (display.inputSpectrumDisplay, display.outputSpectrumDisplay);
}

TEST_F (AnalysisFeedEngine, DeltaWithNoActiveStageShowsSilence)
{
    feed (engine, testsignals::whiteNoise (8 * 512, 0.1f, 5));
    engine.deltaEnabled.store (true);
    feed (engine, testsignals::whiteNoise (512, 0.1f, 6));
    EXPECT_TRUE (allZero (display.outputSpectrumDisplay));
    EXPECT_FALSE (allZero (display.inputSpectrumDisplay));
}
