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

TEST (FrameEngine, WindowIsSymmetricHann)
{
    FrameEngine frames;
    const auto& w = frames.window();
    EXPECT_FLOAT_EQ (w[0], 0.0f);
    EXPECT_NEAR (w[2047], 0.0f, 1e-6f);
    EXPECT_NEAR (w[1023], w[1024], 1e-6f);
    EXPECT_NEAR (w[1023], 1.0f, 1e-5f);
}

TEST (SpectralEngine, SmoothingFollowsSampleRate)
{
    SpectralEngine e;
    e.prepare (48000.0);
    EXPECT_NEAR (e.reducer().decisionDirectedSmoothing(), std::exp (-(512.0 / 48000.0) / 0.575), 1e-6);
    EXPECT_NEAR (e.reducer().snrSmoothing(), std::exp (-(512.0 / 48000.0) * 0.5), 1e-6);
    EXPECT_NEAR (e.resonance().attack(), std::exp (-(512.0 / 48000.0) / 0.0715), 1e-6);
    EXPECT_NEAR (e.learner().powerSmoothing(), std::exp (-(512.0 / 48000.0) / 0.0326), 1e-6);

    // The block envelope rises with a 10 ms time constant and falls with 1 s, moving once
    // per block by what a one-pole follower moves in the block's length.
    constexpr int n = 480;
    std::vector<float> block (n, 0.0f);
    block[7] = -1.0f;
    runEngine (e, block, n);
    const double attackRate = 1.0 - std::exp (-1.0 / (0.01 * 48000.0));
    const double releaseRate = 1.0 - std::exp (-1.0 / 48000.0);
    const double risen = 1.0 - std::exp (-n * attackRate);
    EXPECT_NEAR (e.blockEnvelope(), risen, 1e-5);

    // Falling by 1 % per block: the single-precision rate carries some of a per mille.
    runEngine (e, std::vector<float> (n, 0.0f), n);
    const double fall = risen * (1.0 - std::exp (-n * releaseRate));
    EXPECT_NEAR (risen - e.blockEnvelope(), fall, 0.01 * fall);
}

// The ring hands out what was pushed, in order, across its wrap, after its initial silence;
// a read beyond what it holds gives zeros.
TEST (OutputRing, HandsOutSilenceThenPushedSamplesInOrder)
{
    OutputRing ring;
    ring.reset (5);
    std::vector<float> hop (3000);
    float next = 1.0f;
    std::vector<float> expected (5, 0.0f), got;
    for (int round = 0; round < 7; ++round)
    {
        for (auto& v : hop)
            v = next++;
        ring.push (hop.data(), (int) hop.size());
        expected.insert (expected.end(), hop.begin(), hop.end());

        std::vector<float> out ((size_t) ring.available() - 17);
        ring.read (out.data(), (int) out.size());
        got.insert (got.end(), out.begin(), out.end());
    }
    std::vector<float> rest ((size_t) ring.available());
    ring.read (rest.data(), (int) rest.size());
    got.insert (got.end(), rest.begin(), rest.end());
    EXPECT_EQ (got, expected);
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
