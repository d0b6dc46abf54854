/*
 * Exercises the calls that sit around audio processing: starting a learning pass, listening to
 * what is removed, and copying spectra for a display. Each test prepares a processor, changes its
 * state through one of these calls, runs blocks and then reads the result back. The two channels
 * are often fed different signals, so a result taken from the wrong one shows.
 */
#include <gtest/gtest.h>

#include "support/LockHeldElsewhere.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Largest magnitude from index from to the end; 0 when nothing is left in that range.
float peak (const std::vector<float>& x, size_t from = 0)
{
    float m = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}
} // namespace

TEST (ProcessorInterface, StartLearningRestartsARunningPassAndTracksTheChannelsHeard)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (rate, block);
    const auto noise = testsignals::whiteNoise ((int) rate, 0.1f, 4);
    const std::vector<float> silence (noise.size(), 0.0f);

    p.startLearning();
    EXPECT_EQ (testrun::getParameter (p, ParameterIDs::isLearning), 1.0f);
    // Noise on the left and silence on the right, so the two heardInPass flags must differ
    // although both engines are learning.
    testrun::processInBlocks (p, { noise, silence }, block);

    auto status = p.getLearningStatus();
    EXPECT_TRUE (status.learning);
    EXPECT_TRUE (status.channels[0].learning);
    EXPECT_TRUE (status.channels[1].learning);
    EXPECT_NEAR (status.progress, 1.0f / 8.0f, 0.01f); // one second of an eight-second pass
    EXPECT_TRUE (status.channels[0].heardInPass);
    EXPECT_FALSE (status.channels[1].heardInPass);

    // The parameter is on already and does not change: the request alone restarts the pass.
    p.startLearning();
    // The channels swap roles, so flags left over from the first pass would be wrong on both
    // sides. The four blocks are 2048 of 384000 samples, a progress of about 0.005; a pass that
    // simply went on would be above 0.125.
    const std::vector<float> shortNoise (noise.begin(), noise.begin() + 4 * block);
    const std::vector<float> shortSilence (shortNoise.size(), 0.0f);
    testrun::processInBlocks (p, { shortSilence, shortNoise }, block);

    status = p.getLearningStatus();
    EXPECT_TRUE (status.learning);
    EXPECT_LT (status.progress, 0.01f);
    EXPECT_FALSE (status.channels[0].heardInPass);
    EXPECT_TRUE (status.channels[1].heardInPass);
}

// With no stage on, nothing is removed: the monitor of what is removed is silent on both
// channels, and the signal is back once it is switched off.
TEST (ProcessorInterface, DeltaMonitorSwitchesBothChannels)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (rate, block);
    const auto noise = testsignals::whiteNoise (8 * BrevaneAudioProcessor::latencySamples, 0.2f, 7);

    EXPECT_FALSE (p.isDeltaMonitorOn());
    p.setDeltaMonitor (true);
    EXPECT_TRUE (p.isDeltaMonitorOn());
    auto out = testrun::processInBlocks (p, { noise, noise }, block);
    EXPECT_EQ (peak (out[0]), 0.0f);
    EXPECT_EQ (peak (out[1]), 0.0f);

    p.setDeltaMonitor (false);
    EXPECT_FALSE (p.isDeltaMonitorOn());
    out = testrun::processInBlocks (p, { noise, noise }, block);
    // The start is skipped because it can still carry output from before the switch.
    const auto settled = (size_t) (2 * BrevaneAudioProcessor::latencySamples);
    EXPECT_GT (peak (out[0], settled), 0.1f);
    EXPECT_GT (peak (out[1], settled), 0.1f);
}

TEST (ProcessorInterface, DisplaySnapshotCopiesTheLeftSpectraUnlessTheyAreBeingPublished)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (rate, block);
    const auto noise = testsignals::whiteNoise (8 * block, 0.2f, 3);
    const std::vector<float> quiet (noise.size(), 0.0f);

    {
        // Two subscriptions at once show that users are counted, not just flagged. Both end with
        // this scope, after the blocks have run, and the count must return to 0.
        const BrevaneAudioProcessor::DisplayFeedSubscription window (p), secondWindow (p);
        EXPECT_EQ (p.leftEngine.analysisFeed.displayFeedUsers.load(), 2);
        testrun::processInBlocks (p, { noise, quiet }, block);
    }
    EXPECT_EQ (p.leftEngine.analysisFeed.displayFeedUsers.load(), 0);

    std::vector<float> input, output;
    // Taken after the subscriptions have ended: the last published spectra can still be copied.
    ASSERT_TRUE (p.takeDisplaySnapshot (input, output));
    EXPECT_EQ (input, p.leftEngine.analysisFeed.inputSpectrumDisplay);
    EXPECT_EQ (output, p.leftEngine.analysisFeed.outputSpectrumDisplay);
    EXPECT_EQ (input.size(), (size_t) SpectralEngine::numBins);
    EXPECT_GT (peak (input), 0.0f); // the left channel's, not the silent right one's

    const std::vector<float> before (3, 0.5f);
    // Three values of 0.5 cannot be mistaken for a spectrum, so even a resize would be noticed.
    input = output = before;
    {
        // While the lock is held elsewhere the call has to return false and leave both vectors
        // alone, not wait or hand out half-written data.
        LockHeldElsewhere publishing (p.leftEngine.analysisFeed.analysisLock);
        EXPECT_FALSE (p.takeDisplaySnapshot (input, output));
    }
    EXPECT_EQ (input, before);
    EXPECT_EQ (output, before);
}
