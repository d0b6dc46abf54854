#include <gtest/gtest.h>

#include "dsp/LearningCountdown.h"
#include "dsp/NoiseLearning.h"
#include "dsp/SpectralEngine.h"
#include "support/NoiseSources.h"

#include <cmath>
#include <vector>

using noisefixtures::WhiteSource;
using noisefixtures::dbfs;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerPass = 750; // 8 s of 512-sample blocks at 48 kHz
} // namespace

//==============================================================================
TEST (NoiseLearningArithmetic, HearingThresholdAndWeight)
{
    using namespace noiselearning;
    // Terhardt's curve: about 3.4 dB SPL at 1 kHz, its dip near 3.3 kHz, steep at the ends.
    EXPECT_NEAR (hearingThresholdDb (1000.0f), 3.37f, 0.01f);
    EXPECT_LT (hearingThresholdDb (3300.0f), -3.0f);
    EXPECT_EQ (hearingThresholdDb (5.0f), hearingThresholdDb (20.0f));
    EXPECT_NEAR (hearingThresholdMagnitude (1000.0f), std::pow (10.0, (3.37 - 96.0) / 20.0) * 1024.0, 1e-4);

    // Finite, and finite squared, wherever a 192 kHz engine has bins.
    for (float f = 0.0f; f <= 96000.0f; f += 93.75f)
    {
        const float m = hearingThresholdMagnitude (f);
        ASSERT_TRUE (std::isfinite (m * m)) << f;
    }

    const std::pair<float, float> weights[] = { { 50.0f, 0.3f }, { 100.0f, 0.3f }, { 200.0f, 0.65f }, { 300.0f, 1.0f },
                                                { 8000.0f, 1.0f }, { 10000.0f, 0.65f }, { 12000.0f, 0.3f }, { 20000.0f, 0.3f } };
    for (auto [f, w] : weights)
        EXPECT_NEAR (hearingWeight (f), w, 1e-6f) << f;

    EXPECT_EQ (lowerQuartileIndex (16), 4);
    EXPECT_EQ (lowerQuartileIndex (746), 186);
    EXPECT_EQ (lowerQuartileIndex (1), 0);
}

// A pass that accumulated no frame builds nothing: the previous profile stays as it was.
// Ending a pass forgets its frames, so a second end builds nothing either.
TEST (NoiseLearner, EndWithoutFramesLeavesTheProfileAlone)
{
    NoiseLearner learner;
    learner.prepare (rate);
    const std::vector<float> previous (NoiseLearner::numBins, 7.0f);
    auto profile = previous;

    learner.begin();
    EXPECT_FALSE (learner.end (profile.data()));
    EXPECT_EQ (profile, previous);

    const std::vector<float> frame (2 * NoiseLearner::numBins, 0.5f);
    learner.begin();
    learner.accumulate (frame.data());
    EXPECT_EQ (learner.framesAccumulated(), 1);
    EXPECT_TRUE (learner.end (profile.data()));
    EXPECT_NE (profile, previous);

    profile = previous;
    EXPECT_FALSE (learner.end (profile.data()));
    EXPECT_EQ (profile, previous);
}

TEST (NoiseLearningStorage, HistoryCoversAWholePassUpTo192kHzAndIsBoundedAbove)
{
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
        EXPECT_GE (NoiseLearner::historyCapacityFor (fs), (int) std::ceil (8.0 * fs / 512.0) + 1) << fs;
    EXPECT_EQ (NoiseLearner::historyCapacityFor (384000.0), NoiseLearner::historyCapacityFor (192000.0));
    EXPECT_EQ (NoiseLearner::historyCapacityFor (1.0e12), NoiseLearner::historyCapacityFor (192000.0));
}

//==============================================================================
#include "support/RealtimeGuard.h"

// A whole pass on the audio thread - start, a wait on silence longer than the history holds,
// the countdown and the end with the profile build - allocates and frees nothing.
TEST (NoiseLearningRealtime, PassAllocatesAndFreesNothing)
{
    SpectralEngine engine;
    engine.prepare (rate);
    juce::AudioBuffer<float> buffer (1, blockSize);
    WhiteSource noise (dbfs (-30.0f), 3);

    LearningCountdown countdown;
    auto processCounted = [&] {
        if (countdown.countBlock (engine.blockCountsForLearning (buffer.getReadPointer (0), buffer.getNumSamples()),
                                  buffer.getNumSamples()))
            engine.endLearning();
        engine.process (buffer, 0.0f);
    };

    rtguard::ScopedAudioThread audioThread;
    engine.beginLearning();
    countdown.start (rate);
    for (int b = 0; b < 800; ++b)
    {
        buffer.clear();
        processCounted();
    }
    for (int b = 0; b < blocksPerPass && engine.learning.load(); ++b)
    {
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, noise.next());
        processCounted();
    }
    const bool ended = engine.profileReady.load() && ! engine.learning.load();
    engine.beginLearning(); // and a restart right after
    countdown.start (rate);
    processCounted();
    const auto counts = audioThread.counts();

    const rtguard::ScopedAudioThread::Pause pause;
    EXPECT_TRUE (ended);
    EXPECT_EQ (counts.allocations, 0) << audioThread.firstViolation();
    EXPECT_EQ (counts.frees, 0) << audioThread.firstViolation();
}
