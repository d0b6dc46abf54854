/*
 * Runs the processor on generated white noise with noise tracking on, and checks two sides of it.
 * One test measures how far the level falls on each channel and compares what the two trackers
 * estimated. The other installs a profile in both engines, lets the estimate drift away from it,
 * then carries the state to a second processor to see which of the two was stored.
 */
#include <gtest/gtest.h>

#include "signals/NoiseSignals.h"
#include "support/ProcessorRunner.h"
#include "support/StateHelpers.h"

#include <cmath>

// Noise tracking through the processor: each channel follows its own noise without a
// learning pass, and the state keeps the learned profile, never the running estimate.
namespace
{
constexpr double rate = 48000.0;
namespace id = ParameterIDs;

std::vector<float> noiseAt (float rms, double seconds, unsigned seed)
{
    auto x = signals::makeNoise (signals::NoiseKind::white, (int) (seconds * rate), rate, seed);
    for (auto& v : x)
        v *= rms;
    return x;
}

// Mean power over the half-open range from..to, in decibels. The 1e-30 keeps the logarithm finite,
// so pure silence reads -300 dB. The range must not be empty, since its length is the divisor.
double powerDb (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += (double) x[i] * x[i];
    return 10.0 * std::log10 (s / (double) (to - from) + 1e-30);
}
} // namespace

TEST (NoiseTrackingProcessor, EachChannelFollowsItsOwnNoiseWithNothingLearned)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (rate, 512);
    testrun::setParameter (p, id::nrEnabled, 1.0f);
    testrun::setParameter (p, id::noiseTracking, 1.0f);

    const testrun::Channels in { noiseAt (0.001f, 4.0, 1), noiseAt (0.03f, 4.0, 2) };
    const auto out = testrun::processInBlocks (p, in, 441);
    // Samples 120000 to 192000: the first 2.5 seconds are left out so the trackers have time to
    // settle.
    const size_t a = (size_t) (2.5 * rate), b = in[0].size();
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_GT (powerDb (in[(size_t) ch], a, b) - powerDb (out[(size_t) ch], a, b), 12.0) << ch;

    EXPECT_FALSE (p.getLearningStatus().profileReady);
    const int bin = 200;
    // The inputs differ by 0.03 / 0.001 = 30, about 29.5 dB, so a tracker shared by both channels
    // would fail here.
    EXPECT_NEAR (20.0 * std::log10 (p.rightEngine.tracker().estimate()[bin] / p.leftEngine.tracker().estimate()[bin]),
                 20.0 * std::log10 (30.0), 3.0);
}

TEST (NoiseTrackingProcessor, TheStateKeepsTheLearnedProfileNotTheEstimate)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (rate, 512);
    const std::vector<float> learned ((size_t) SpectralEngine::numBins, 0.02f);
    for (auto* e : { &p.leftEngine, &p.rightEngine })
        e->useNoiseProfile (learned.data(), true);
    testrun::setParameter (p, id::nrEnabled, 1.0f);
    testrun::setParameter (p, id::noiseTracking, 1.0f);
    testrun::processInBlocks (p, { noiseAt (0.05f, 3.0, 3), noiseAt (0.05f, 3.0, 4) }, 512);
    // Without this gap the check below could not tell profile from estimate.
    ASSERT_GT (p.leftEngine.tracker().estimate()[300], 4.0f * learned[300]); // it has moved on

    const auto saved = teststate::save (p);
    BrevaneAudioProcessor q;
    teststate::restore (q, saved);
    q.prepareToPlay (rate, 512);
    EXPECT_EQ (testrun::getParameter (q, id::noiseTracking), 1.0f);
    EXPECT_TRUE (q.getLearningStatus().profileReady);
    EXPECT_EQ (q.leftEngine.noiseProfile(), learned);
    EXPECT_EQ (q.rightEngine.noiseProfile(), learned);
}
