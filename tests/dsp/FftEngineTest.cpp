#include <gtest/gtest.h>

#include "dsp/SpectralEngine.h"

#include <atomic>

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
