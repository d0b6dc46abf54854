#include <gtest/gtest.h>

#include "dsp/AnalysisFeed.h"
#include "dsp/SharedTables.h"
#include "dsp/SpectralEngine.h"
#include "plugin/PluginProcessor.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"

#include <chrono>
#include <future>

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

// The message thread holds the lock while the audio thread processes: the audio thread
// must finish without waiting, publishing nothing, and publish again once it is free.
TEST (AnalysisFeed, AudioThreadNeverWaitsForTheEditor)
{
    BrevaneAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 44100.0, 512);
    processor.prepareToPlay (44100.0, 512);
    auto& left = processor.leftEngine.analysisFeed;
    auto& right = processor.rightEngine.analysisFeed;
    left.displayFeedUsers = 1;
    right.displayFeedUsers = 1;
    const auto noise = testsignals::whiteNoise (20 * 512, 0.2f, 9);
    const testrun::Channels input { noise, noise };
    auto runOnAudioThread = [&] { return std::async (std::launch::async, [&] { testrun::processInBlocks (processor, input, 256); }); };

    std::future<void> audio; // outlives the lock, so a blocked audio thread fails instead of hanging
    {
        const juce::ScopedLock heldByEditor (left.analysisLock);
        audio = runOnAudioThread();
        ASSERT_EQ (audio.wait_for (std::chrono::seconds (20)), std::future_status::ready) << "audio thread blocked";
        EXPECT_TRUE (allZero (left.inputSpectrumDisplay));
        EXPECT_TRUE (allZero (left.outputSpectrumDisplay));
        EXPECT_FALSE (allZero (right.outputSpectrumDisplay)); // its own lock was free
    }

    runOnAudioThread().get();
    EXPECT_FALSE (allZero (left.inputSpectrumDisplay));
    EXPECT_FALSE (allZero (left.outputSpectrumDisplay));
}

TEST (AnalysisFeed, DisplaysAreComputedOnlyWhileAnEditorShowsThem)
{
    BrevaneAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    const auto noise = testsignals::whiteNoise (8 * 512, 0.2f, 3);
    const testrun::Channels input { noise, noise };

    testrun::processInBlocks (processor, input, 512);
    EXPECT_TRUE (allZero (processor.leftEngine.analysisFeed.outputSpectrumDisplay));

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        testrun::processInBlocks (processor, input, 512);
        EXPECT_FALSE (allZero (processor.leftEngine.analysisFeed.inputSpectrumDisplay));
        EXPECT_FALSE (allZero (processor.leftEngine.analysisFeed.outputSpectrumDisplay));
    }
    EXPECT_EQ (processor.leftEngine.analysisFeed.displayFeedUsers.load(), 0);
    EXPECT_TRUE (allZero (processor.rightEngine.analysisFeed.outputSpectrumDisplay)); // nobody shows the right engine
}
