#include <gtest/gtest.h>

#include "dsp/NoiseLearning.h"
#include "dsp/SharedTables.h"
#include "support/NoiseFixtures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

using noisefixtures::BlockDriver;
using noisefixtures::WhiteSource;
using noisefixtures::dbfs;

// Learning passes through the processor: when a pass counts, ends and what it builds.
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
    float progress() const { return processor.learningCountdown.learnProgress.load(); }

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
    EXPECT_EQ (processor.learningCountdown.samplesTotal(), 384000);
    EXPECT_NEAR (progress(), 1.0f / blocksPerPass, 1e-6f);

    noise (blocksPerPass - 2);
    EXPECT_TRUE (left.learning.load());
    EXPECT_TRUE (right.learning.load());
    EXPECT_NEAR (progress(), 749.0f / blocksPerPass, 1e-5f);
    EXPECT_FALSE (left.profileReady.load());

    noise (1); // the 750th
    EXPECT_FALSE (left.learning.load());
    EXPECT_FALSE (right.learning.load());
    EXPECT_TRUE (left.profileReady.load());
    EXPECT_TRUE (right.profileReady.load());
    EXPECT_EQ (progress(), 1.0f);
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
    const float before = progress();
    const int frames = left.learner().framesAccumulated();

    driver.runSilence (30);
    EXPECT_EQ (progress(), before);
    EXPECT_EQ (left.learner().framesAccumulated(), frames + 30) << "silent frames are still accumulated";

    // 30 dB below the noise before: under a tenth of the slowly released envelope.
    noise (20, dbfs (-60.0f));
    EXPECT_EQ (progress(), before);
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
    EXPECT_EQ (progress(), 0.0f);
    EXPECT_EQ (left.learner().historyFrames(), left.learner().historyCapacity());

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
    EXPECT_NEAR (progress(), 1.0f / blocksPerPass, 1e-6f);
    EXPECT_EQ (left.learner().framesAccumulated(), 1) << "statistics of the first pass are discarded";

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
    const auto older = left.noiseProfile();

    startLearning(); // the parameter was switched off by the processor: on again
    noise (200, dbfs (-10.0f));
    ASSERT_TRUE (left.learning.load());

    processor.prepareToPlay (rate, BlockDriver::blockSize);
    EXPECT_FALSE (left.learning.load());
    EXPECT_FALSE (right.learning.load());
    EXPECT_FALSE (left.profileReady.load());
    EXPECT_EQ (left.noiseProfile(), older) << "no partial statistics may overwrite the profile";

    noise (blocksPerPass);
    EXPECT_FALSE (left.learning.load());
    EXPECT_EQ (left.noiseProfile(), older);
    EXPECT_FALSE (learnParameterOn());
}

//==============================================================================
// One pass for both channels: it ends in the same block for both, after eight seconds
// counted on the channels together, whichever channel carries the sound.
namespace
{
constexpr float silent = -1000.0f; // a level in dBFS that stands for digital silence

struct SharedPassCase
{
    const char* name;
    int numChannels;
    float leftDb, rightDb;
    int swapAfter = 0;    // the two channels' levels change places after this many blocks
    int restartAfter = 0; // the pass is started again after this many blocks
};

void PrintTo (const SharedPassCase& c, std::ostream* os) { *os << c.name; }

class SharedPass : public ::testing::TestWithParam<SharedPassCase>
{
protected:
    void SetUp() override
    {
        const auto set = GetParam().numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (rate, BlockDriver::blockSize);
    }

    float levelDb (int ch) const
    {
        const auto& c = GetParam();
        const bool swapped = c.swapAfter > 0 && blocksPlayed >= c.swapAfter;
        return (ch == 0) != swapped ? c.leftDb : c.rightDb;
    }

    // Blocks at the case's levels, or, when loudDb is given, at that level on every channel.
    void play (int numBlocks, std::optional<float> loudDb = std::nullopt)
    {
        juce::AudioBuffer<float> buffer (GetParam().numChannels, BlockDriver::blockSize);
        for (int b = 0; b < numBlocks; ++b, ++blocksPlayed)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                const float db = loudDb.value_or (levelDb (ch));
                const float gain = db <= silent ? 0.0f : dbfs (db);
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, gain * sources[(size_t) ch].next());
            }
            processor.processBlock (buffer, midi);
        }
    }

    std::vector<SpectralEngine*> engines()
    {
        if (GetParam().numChannels == 1)
            return { &processor.leftEngine };
        return { &processor.leftEngine, &processor.rightEngine };
    }

    bool learnParameterOn() { return testrun::getParameter (processor, ParameterIDs::isLearning) > 0.5f; }

    BrevaneAudioProcessor processor;
    juce::MidiBuffer midi;
    std::array<WhiteSource, 2> sources { WhiteSource (1.0f, 31), WhiteSource (1.0f, 32) };
    int blocksPlayed = 0;
};
} // namespace

TEST_P (SharedPass, EndsForBothChannelsAfterEightSecondsCountedTogether)
{
    const auto& c = GetParam();
    testrun::setParameter (processor, ParameterIDs::isLearning, 1.0f);

    if (c.restartAfter > 0)
    {
        play (c.restartAfter);
        ASSERT_TRUE (processor.leftEngine.learning.load());
        processor.learnRequested.store (true); // the learn button pressed again
    }

    play (blocksPerPass - 1);
    for (auto* e : engines())
    {
        EXPECT_TRUE (e->learning.load());
        EXPECT_FALSE (e->profileReady.load());
    }
    EXPECT_NEAR (processor.learningCountdown.learnProgress.load(), 749.0f / blocksPerPass, 1e-5f)
        << "what the editor shows";

    play (1); // the 750th counted block
    for (auto* e : engines())
    {
        EXPECT_FALSE (e->learning.load());
        EXPECT_TRUE (e->profileReady.load());
    }
    EXPECT_FALSE (processor.rightEngine.learning.load()) << "not even an engine without a channel keeps learning";
    EXPECT_EQ (processor.learningCountdown.learnProgress.load(), 1.0f);
    EXPECT_TRUE (learnParameterOn());

    play (1);
    EXPECT_FALSE (learnParameterOn());

    // A channel that heard only silence has the profile silence gives: the weighted threshold
    // of hearing, the lowest a profile can be.
    const auto binWidth = (float) (rate / SpectralEngine::frameSize);
    for (int ch = 0; ch < c.numChannels; ++ch)
    {
        if (c.swapAfter > 0 || (ch == 0 ? c.leftDb : c.rightDb) > silent)
            continue;
        const auto& e = *engines()[(size_t) ch];
        for (int k = 0; k < SpectralEngine::numBins; ++k)
            ASSERT_EQ (e.noiseProfile()[(size_t) k], noiselearning::hearingWeight ((float) k * binWidth) * e.learner().hearingThreshold()[(size_t) k])
                << "channel " << ch << " bin " << k;
    }

    // Programme arriving afterwards, on a formerly silent channel too, is not learned.
    std::vector<std::vector<float>> learned;
    for (auto* e : engines())
        learned.push_back (e->noiseProfile());
    play (200, -6.0f);
    for (size_t ch = 0; ch < learned.size(); ++ch)
    {
        EXPECT_FALSE (engines()[ch]->learning.load());
        EXPECT_EQ (engines()[ch]->noiseProfile(), learned[ch]) << "channel " << ch;
    }
    EXPECT_FALSE (learnParameterOn());
}

INSTANTIATE_TEST_SUITE_P (
    Channels, SharedPass,
    ::testing::Values (SharedPassCase { "LeftSilentRightNoise", 2, silent, -30.0f },
                       SharedPassCase { "RightSilentLeftNoise", 2, -30.0f, silent },
                       SharedPassCase { "RightThirtyDbBelowLeft", 2, -30.0f, -60.0f },
                       SharedPassCase { "NoiseOnBoth", 2, -30.0f, -30.0f },
                       SharedPassCase { "ChannelsTakeTurns", 2, -30.0f, silent, 375 },
                       SharedPassCase { "Mono", 1, -30.0f, silent },
                       SharedPassCase { "RestartedWhileRunning", 2, silent, -30.0f, 0, 300 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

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
    EXPECT_EQ (engine.learner().overSubtraction(), 2.0f);

    // Frames completed before the 750th block: frame i ends at sample 512 i + 2048, the
    // first 749 blocks hold 383488 samples, so frames 0..745.
    ASSERT_EQ (engine.learner().framesAccumulated(), 0);
    const auto expected = expectedWhiteNoiseProfile (input, 746);

    // The float and double smoothing can swap neighbours in the ascending order; near the
    // quartile of 746 values neighbours differ by well under 1 % in power, so 0.5 % in
    // magnitude bounds the difference.
    for (int k = 0; k < SpectralEngine::numBins; ++k)
        ASSERT_NEAR (engine.noiseProfile()[(size_t) k], expected[(size_t) k], 0.005 * expected[(size_t) k]) << "bin " << k;

    // Noise louder than the hearing threshold is learned at its own level, however far
    // above the threshold that is (no cap 12 dB above it).
    const float midBin = 1000.0f / (float) (rate / 2048);
    const float learnedDb = 20.0f * std::log10 (engine.noiseProfile()[(size_t) midBin] / engine.learner().hearingThreshold()[(size_t) midBin]);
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
