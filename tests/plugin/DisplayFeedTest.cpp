#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"

#include <algorithm>
#include <chrono>
#include <future>

namespace
{
bool allZero (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return x == 0.0f; });
}
} // namespace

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
