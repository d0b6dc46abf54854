#include <gtest/gtest.h>

#include "dsp/SpectralEngine.h"
#include "support/Signals.h"

namespace
{
std::vector<float> runEngine (SpectralEngine& engine, const std::vector<float>& in, int block)
{
    std::vector<float> out (in);
    for (size_t pos = 0; pos < out.size(); pos += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, out.size() - pos);
        float* ptr = out.data() + pos;
        juce::AudioBuffer<float> view (&ptr, 1, n);
        engine.process (view, 0.0f);
    }
    return out;
}
} // namespace

TEST (SpectralEngine, WindowIsSymmetricHann)
{
    SpectralEngine e;
    EXPECT_FLOAT_EQ (e.analysisWindow[0], 0.0f);
    EXPECT_NEAR (e.analysisWindow[2047], 0.0f, 1e-6f);
    EXPECT_NEAR (e.analysisWindow[1023], e.analysisWindow[1024], 1e-6f);
    EXPECT_NEAR (e.analysisWindow[1023], 1.0f, 1e-5f);
}

TEST (SpectralEngine, SmoothingCoefficientsFollowSampleRate)
{
    SpectralEngine e;
    e.prepare (48000.0);
    EXPECT_NEAR (e.ddSmoothing, std::exp (-(512.0 / 48000.0) / 0.575), 1e-6);
    EXPECT_NEAR (e.snrSmoothing, std::exp (-(512.0 / 48000.0) * 0.5), 1e-6);
    EXPECT_NEAR (e.envelopeReleaseRate, 1.0 - std::exp (-1.0 / 48000.0), 1e-7);
}

// Output = input delayed by 2560 × overlap-add gain, for any block length.
class EngineDelay : public ::testing::TestWithParam<int> {};

TEST_P (EngineDelay, OutputIsInputDelayedByLatency)
{
    const int block = GetParam();
    SpectralEngine engine;
    engine.prepare (44100.0);

    const int total = 3 * 2560 + 4096;
    auto in = testsignals::whiteNoise (total, 0.25f, 7);
    auto out = runEngine (engine, in, block);

    for (int i = 0; i < SpectralEngine::latencySamples; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << "sample " << i;

    for (int i = SpectralEngine::latencySamples + 2048; i < total; ++i)
    {
        const float expected = in[(size_t) (i - SpectralEngine::latencySamples)];
        ASSERT_NEAR (out[(size_t) i], expected * 0.9995f, 2.5e-4f * std::abs (expected) + 1e-5f) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (BlockLengths, EngineDelay, ::testing::Values (1, 17, 64, 256, 512, 1000, 4096, 10000, 65536));
