#include <gtest/gtest.h>

#include "dsp/RealTransform.h"
#include "dsp/SpectralEngine.h"

#include <atomic>
#include <cstring>
#include <functional>

// Every forward transform that reaches FFTW passes through here (the test executable is
// linked with --wrap for this symbol), so the tests can see which engine JUCE picked.
static std::atomic<long> fftwForwardCalls { 0 };

extern "C" void __real_fftwf_execute_dft_r2c (void*, void*, void*);
extern "C" void __wrap_fftwf_execute_dft_r2c (void* plan, void* in, void* out)
{
    fftwForwardCalls.fetch_add (1);
    __real_fftwf_execute_dft_r2c (plan, in, out);
}

TEST (FftEngine, EngineTransformsRunOnFftw)
{
    SpectralEngine engine;
    engine.prepare (48000.0);

    juce::AudioBuffer<float> buffer (1, 4096);
    buffer.clear();
    const long before = fftwForwardCalls.load();
    engine.process (buffer, 0.0f);

    // 4096 samples complete 5 frames of 2048 with a hop of 512.
    EXPECT_EQ (fftwForwardCalls.load() - before, 5);
}

TEST (FftEngine, FftwRoundTripIsExact)
{
    juce::dsp::FFT fft (11);
    std::vector<float> data (4096, 0.0f), original (2048);
    for (int i = 0; i < 2048; ++i)
        original[(size_t) i] = data[(size_t) i] = std::sin (0.01f * (float) i * (float) i);
    fft.performRealOnlyForwardTransform (data.data(), false);
    fft.performRealOnlyInverseTransform (data.data());
    for (int i = 0; i < 2048; ++i)
        EXPECT_NEAR (data[(size_t) i], original[(size_t) i], 1e-5f);
}

// The engine's transforms call FFTW with the framework's plans, without its wrapper: every
// float the wrapper's result has below the mirrored half must come out bit for bit the same,
// forwards and backwards, for noise, a tone, silence and a huge impulse.
TEST (FftEngine, RealTransformMatchesFrameworkBitForBit)
{
    constexpr int order = 11, n = 1 << order;
    juce::dsp::FFT framework (order);
    RealTransform direct (order);
    ASSERT_EQ (direct.getSize(), n);

    juce::Random random (20261214);
    const std::function<float (int)> frames[] = {
        [&] (int) { return random.nextFloat() * 2.0f - 1.0f; },
        [] (int i) { return std::sin (0.0731f * (float) i) * 0.25f; },
        [] (int) { return 0.0f; },
        [] (int i) { return i == 700 ? 3.0e30f : 0.0f; },
    };
    for (const auto& value : frames)
    {
        std::vector<float> a ((size_t) (2 * n), 0.0f), b ((size_t) (2 * n), 0.0f);
        for (int i = 0; i < n; ++i)
            a[(size_t) i] = b[(size_t) i] = value (i);

        framework.performRealOnlyForwardTransform (a.data(), false);
        direct.performRealOnlyForwardTransform (b.data());
        ASSERT_EQ (std::memcmp (a.data(), b.data(), sizeof (float) * (size_t) (n + 2)), 0);

        framework.performRealOnlyInverseTransform (a.data());
        direct.performRealOnlyInverseTransform (b.data());
        ASSERT_EQ (std::memcmp (a.data(), b.data(), sizeof (float) * (size_t) n), 0);
    }
}
