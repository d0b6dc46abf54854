#include <gtest/gtest.h>

#include "dsp/NoiseLearning.h"
#include "dsp/SharedTables.h"
#include "support/NoiseFixtures.h"

#include <algorithm>
#include <cmath>

using noisefixtures::BlockDriver;
using noisefixtures::WhiteSource;
using noisefixtures::dbfs;

namespace
{
constexpr double rate = 48000.0;
constexpr int blocksPerPass = 750; // 8 s of 512-sample blocks at 48 kHz

class LearningPass : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (rate, BlockDriver::blockSize);
    }

    void startLearning() { testrun::setParameter (processor, ParameterIDs::isLearning, 1.0f); }
    bool learnParameterOn() { return testrun::getParameter (processor, ParameterIDs::isLearning) > 0.5f; }

    void noise (int blocks, float level = dbfs (-30.0f))
    {
        WhiteSource l (level, seed++), r (level, seed++);
        driver.run (blocks, [&] { return l.next(); }, [&] { return r.next(); });
    }

    BrevaneAudioProcessor processor;
    BlockDriver driver { processor };
    SpectralEngine& left = processor.leftEngine;
    SpectralEngine& right = processor.rightEngine;
    unsigned seed = 100;
};
} // namespace

TEST_F (LearningPass, EndsInThe750thCountedBlockAndSwitchesTheParameterOffOneBlockLater)
{
    startLearning();
    startLearning(); // a second request before a block still starts one pass
    ASSERT_FALSE (left.learning.load());

    noise (1);
    EXPECT_TRUE (left.learning.load());
    EXPECT_TRUE (right.learning.load());
    EXPECT_EQ (left.learnSamplesTotal.load(), 384000);
    EXPECT_NEAR (left.learnProgress.load(), 1.0f / blocksPerPass, 1e-6f);

    noise (blocksPerPass - 2);
    EXPECT_TRUE (left.learning.load());
    EXPECT_TRUE (right.learning.load());
    EXPECT_NEAR (left.learnProgress.load(), 749.0f / blocksPerPass, 1e-5f);
    EXPECT_FALSE (left.profileReady.load());

    noise (1); // the 750th
    EXPECT_FALSE (left.learning.load());
    EXPECT_FALSE (right.learning.load());
    EXPECT_TRUE (left.profileReady.load());
    EXPECT_TRUE (right.profileReady.load());
    EXPECT_EQ (left.learnProgress.load(), 1.0f);
    EXPECT_TRUE (learnParameterOn());

    noise (1);
    EXPECT_FALSE (learnParameterOn());

    // Switching the parameter off (as the processor just did) starts nothing.
    noise (10);
    EXPECT_FALSE (left.learning.load());
}

TEST_F (LearningPass, SilenceAndBlocksFarBelowTheRecentLevelDoNotCount)
{
    startLearning();
    noise (100);
    const float progress = left.learnProgress.load();
    const int frames = left.learnFrameCount;

    driver.runSilence (30);
    EXPECT_EQ (left.learnProgress.load(), progress);
    EXPECT_EQ (left.learnFrameCount, frames + 30) << "silent frames are still accumulated";

    // 30 dB below the noise before: under a tenth of the slowly released envelope.
    noise (20, dbfs (-60.0f));
    EXPECT_EQ (left.learnProgress.load(), progress);
    EXPECT_TRUE (left.learning.load());

    noise (blocksPerPass - 100 - 1);
    EXPECT_TRUE (left.learning.load());
    noise (1);
    EXPECT_FALSE (left.learning.load());
    EXPECT_TRUE (left.profileReady.load());
}

TEST_F (LearningPass, PassStartedOnSilenceWaitsForSound)
{
    startLearning();
    driver.runSilence (800); // more frames than the history holds
    EXPECT_TRUE (left.learning.load());
    EXPECT_EQ (left.learnProgress.load(), 0.0f);
    EXPECT_EQ (left.historyCount, left.historyCapacity);

    noise (blocksPerPass);
    EXPECT_FALSE (left.learning.load());
    EXPECT_TRUE (left.profileReady.load());
}

TEST_F (LearningPass, SecondRequestRestartsThePass)
{
    startLearning();
    noise (300, dbfs (-20.0f));

    processor.learnRequested.store (true); // the editor's learn button while a pass runs
    noise (1);
    EXPECT_TRUE (left.learning.load());
    EXPECT_NEAR (left.learnProgress.load(), 1.0f / blocksPerPass, 1e-6f);
    EXPECT_EQ (left.learnFrameCount, 1) << "statistics of the first pass are discarded";

    noise (blocksPerPass - 2);
    EXPECT_TRUE (left.learning.load());
    noise (1);
    EXPECT_FALSE (left.learning.load());
}

TEST_F (LearningPass, PrepareAbandonsThePassAndKeepsTheOlderProfile)
{
    startLearning();
    noise (blocksPerPass + 1);
    ASSERT_TRUE (left.profileReady.load());
    const auto older = left.noiseProfile;

    startLearning(); // the parameter was switched off by the processor: on again
    noise (200, dbfs (-10.0f));
    ASSERT_TRUE (left.learning.load());

    processor.prepareToPlay (rate, BlockDriver::blockSize);
    EXPECT_FALSE (left.learning.load());
    EXPECT_FALSE (right.learning.load());
    EXPECT_FALSE (left.profileReady.load());
    EXPECT_EQ (left.noiseProfile, older) << "no partial statistics may overwrite the profile";

    noise (blocksPerPass);
    EXPECT_FALSE (left.learning.load());
    EXPECT_EQ (left.noiseProfile, older);
    EXPECT_FALSE (learnParameterOn());
}

//==============================================================================
namespace
{
// The statistic a pass of steady white noise should produce, computed the slow way from the
// input itself: the same frames, smoothing in double precision and a full sort.
std::vector<double> expectedWhiteNoiseProfile (const std::vector<float>& input, int numFrames)
{
    constexpr int n = SpectralEngine::frameSize, bins = SpectralEngine::numBins;
    const double a = std::exp (-(512.0 / rate) / 0.0326);

    juce::dsp::FFT fft (SpectralEngine::fftOrder);
    std::vector<float> frame ((size_t) (2 * n));
    std::vector<double> smoothed ((size_t) bins, 0.0);
    std::vector<std::vector<double>> history ((size_t) bins);

    for (int f = 0; f < numFrames; ++f)
    {
        for (int i = 0; i < n; ++i)
            frame[(size_t) i] = input[(size_t) (f * 512 + i)]
                                * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1)));
        std::fill (frame.begin() + n, frame.end(), 0.0f);
        fft.performRealOnlyForwardTransform (frame.data(), false);
        for (int k = 0; k < bins; ++k)
        {
            const double p = (double) frame[(size_t) (2 * k)] * frame[(size_t) (2 * k)]
                             + (double) frame[(size_t) (2 * k + 1)] * frame[(size_t) (2 * k + 1)];
            smoothed[(size_t) k] = (1.0 - a) * p + a * smoothed[(size_t) k];
            history[(size_t) k].push_back (smoothed[(size_t) k]);
        }
    }

    std::vector<double> profile ((size_t) bins);
    for (int k = 0; k < bins; ++k)
    {
        auto& h = history[(size_t) k];
        std::sort (h.begin(), h.end());
        const double quartile = h[(size_t) (h.size() / 4)];

        const double f = std::max (20.0, k * rate / n) / 1000.0;
        const double thresholdDb = -6.5 * std::exp (-0.6 * (f - 3.3) * (f - 3.3)) + 3.64 * std::pow (f, -0.8) + 0.001 * std::pow (f, 4.0);
        const double hz = k * rate / n;
        const double weight = hz < 100 ? 0.3 : hz < 300 ? 0.3 + 0.7 * (hz - 100) / 200 : hz < 8000 ? 1.0
                            : hz < 12000 ? 1.0 - 0.7 * (hz - 8000) / 4000 : 0.3;
        const double bound = weight * std::pow (10.0, (std::min (thresholdDb, 200.0) - 96.0) / 20.0) * 1024.0;

        profile[(size_t) k] = std::max (2.0 * std::sqrt (0.5 * quartile), bound);
    }
    return profile;
}

class WhiteNoiseProfile : public ::testing::TestWithParam<float> {};
} // namespace

TEST_P (WhiteNoiseProfile, MatchesLowerQuartileClosedForm)
{
    const float levelDb = GetParam();
    BrevaneAudioProcessor processor;
    processor.prepareToPlay (rate, BlockDriver::blockSize);
    BlockDriver driver (processor);

    testrun::setParameter (processor, ParameterIDs::isLearning, 1.0f);
    WhiteSource l (dbfs (levelDb), 7), r (dbfs (levelDb), 8);
    std::vector<float> input;
    driver.run (blocksPerPass, [&] { return l.next(); }, [&] { return r.next(); }, &input);

    const auto& engine = processor.leftEngine;
    ASSERT_TRUE (engine.profileReady.load());
    // Steady white noise fluctuates by its own mean in every bin: nothing counts as steady
    // enough to change the over-subtraction.
    EXPECT_EQ (engine.overSubtraction, 2.0f);

    // Frames completed before the 750th block: frame i ends at sample 512 i + 2048, the
    // first 749 blocks hold 383488 samples, so frames 0..745.
    ASSERT_EQ (engine.learnFrameCount, 0);
    const auto expected = expectedWhiteNoiseProfile (input, 746);

    // The float and double smoothing can swap neighbours in the ascending order; near the
    // quartile of 746 values neighbours differ by well under 1 % in power, so 0.5 % in
    // magnitude bounds the difference.
    for (int k = 0; k < SpectralEngine::numBins; ++k)
        ASSERT_NEAR (engine.noiseProfile[(size_t) k], expected[(size_t) k], 0.005 * expected[(size_t) k]) << "bin " << k;

    // Noise louder than the hearing threshold is learned at its own level, however far
    // above the threshold that is (no cap 12 dB above it).
    const float midBin = 1000.0f / (float) (rate / 2048);
    const float learnedDb = 20.0f * std::log10 (engine.noiseProfile[(size_t) midBin] / engine.hearingThreshold[(size_t) midBin]);
    if (levelDb >= -30.0f)
    {
        EXPECT_GT (learnedDb, 25.0f);
    }
    if (levelDb <= -70.0f)
    {
        EXPECT_NEAR (learnedDb, 0.0f, 0.01f) << "quiet noise is raised to the threshold";
    }
}

INSTANTIATE_TEST_SUITE_P (Levels, WhiteNoiseProfile, ::testing::Values (-70.0f, -50.0f, -30.0f));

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

TEST (NoiseLearningStorage, HistoryCoversAWholePassUpTo192kHzAndIsBoundedAbove)
{
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
        EXPECT_GE (SpectralEngine::historyCapacityFor (fs), (int) std::ceil (8.0 * fs / 512.0) + 1) << fs;
    EXPECT_EQ (SpectralEngine::historyCapacityFor (384000.0), SpectralEngine::historyCapacityFor (192000.0));
    EXPECT_EQ (SpectralEngine::historyCapacityFor (1.0e12), SpectralEngine::historyCapacityFor (192000.0));
}

//==============================================================================
#include "support/RealtimeGuard.h"

// A whole pass on the audio thread - start, a wait on silence longer than the history holds,
// the countdown and the end with the profile build - allocates and frees nothing.
TEST (NoiseLearningRealtime, PassAllocatesAndFreesNothing)
{
    initialiseSharedTables();
    SpectralEngine engine;
    engine.prepare (rate);
    juce::AudioBuffer<float> buffer (1, BlockDriver::blockSize);
    WhiteSource noise (dbfs (-30.0f), 3);

    rtguard::ScopedAudioThread audioThread;
    engine.beginLearning();
    for (int b = 0; b < 800; ++b)
    {
        buffer.clear();
        engine.process (buffer, 0.0f);
    }
    for (int b = 0; b < blocksPerPass && engine.learning.load(); ++b)
    {
        for (int i = 0; i < BlockDriver::blockSize; ++i)
            buffer.setSample (0, i, noise.next());
        engine.process (buffer, 0.0f);
    }
    const bool ended = engine.profileReady.load() && ! engine.learning.load();
    engine.beginLearning(); // and a restart right after
    engine.process (buffer, 0.0f);
    const auto counts = audioThread.counts();

    const rtguard::ScopedAudioThread::Pause pause;
    EXPECT_TRUE (ended);
    EXPECT_EQ (counts.allocations, 0) << audioThread.firstViolation();
    EXPECT_EQ (counts.frees, 0) << audioThread.firstViolation();
}
