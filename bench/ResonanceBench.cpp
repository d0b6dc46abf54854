#include <benchmark/benchmark.h>

#include "dsp/SpectralEngine.h"
#include "plugin/PluginProcessor.h"

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// A speech-like frame: noise with a falling slope plus a few strong partials.
std::vector<float> testFrame (unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 0.05f);
    std::vector<float> frame ((size_t) SpectralEngine::frameSize);
    for (int i = 0; i < SpectralEngine::frameSize; ++i)
    {
        const float t = (float) i / 48000.0f;
        frame[(size_t) i] = noise (rng) + 0.3f * std::sin (6.2831855f * 220.0f * t)
                          + 0.1f * std::sin (6.2831855f * 2000.0f * t) + 0.05f * std::sin (6.2831855f * 3150.0f * t);
    }
    return frame;
}

// The windowed spectrum of a test frame, and its magnitudes.
void fillMagnitudes (std::vector<float>& spectrum, std::vector<float>& magnitudes, unsigned seed)
{
    auto frame = testFrame (seed);
    spectrum.assign ((size_t) SpectralEngine::spectrumFloats, 0.0f);
    for (int i = 0; i < SpectralEngine::frameSize; ++i)
        spectrum[(size_t) i] = frame[(size_t) i] * FrameEngine::hannWindowValue (i);
    juce::dsp::FFT (SpectralEngine::fftOrder).performRealOnlyForwardTransform (spectrum.data(), false);
    magnitudes.resize ((size_t) SpectralEngine::numBins);
    for (int k = 0; k < SpectralEngine::numBins; ++k)
        magnitudes[(size_t) k] = std::hypot (spectrum[(size_t) (2 * k)], spectrum[(size_t) (2 * k + 1)]);
}
} // namespace

// The yardstick: one forward and one inverse transform of a frame, as the engine runs them.
static void BM_FrameForwardInverseTransform (benchmark::State& state)
{
    juce::dsp::FFT fft (SpectralEngine::fftOrder);
    auto frame = testFrame (1);
    std::vector<float> work ((size_t) SpectralEngine::spectrumFloats, 0.0f);
    for (auto _ : state)
    {
        std::copy (frame.begin(), frame.end(), work.begin());
        std::fill (work.begin() + SpectralEngine::frameSize, work.end(), 0.0f);
        fft.performRealOnlyForwardTransform (work.data(), false);
        fft.performRealOnlyInverseTransform (work.data());
        benchmark::DoNotOptimize (work.data());
    }
}
BENCHMARK (BM_FrameForwardInverseTransform);

// One call of the resonance stage on a full frame; arg 1 uses a learned noise profile. The
// frames take turns, as in a running engine: one frame over and over would let the branch
// predictor learn it, which real audio never allows.
//
// Each iteration also runs the yardstick, one forward and one inverse transform, and only
// the stage's own call is timed. This machine's speed drifts from minute to minute, so
// the counter x_pair (stage time over transform-pair time, both measured in the same
// iterations) is the figure to compare; pair_us shows how fast the machine ran.
static void BM_ResonanceStage (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    ResonanceSuppressor suppressor;
    suppressor.prepare (48000.0);

    constexpr int numFrames = 16;
    std::vector<std::vector<float>> spectra (numFrames), magnitudes (numFrames);
    for (int f = 0; f < numFrames; ++f)
        fillMagnitudes (spectra[(size_t) f], magnitudes[(size_t) f], 2 + (unsigned) f);
    const std::vector<float> noiseProfile ((size_t) SpectralEngine::numBins, 0.5f);
    const bool profileReady = state.range (0) != 0;

    juce::dsp::FFT fft (SpectralEngine::fftOrder);
    const auto pairInput = testFrame (1);
    std::vector<float> pairWork ((size_t) SpectralEngine::spectrumFloats, 0.0f);

    auto work = spectra[0];
    int f = 0;
    double stageSeconds = 0.0, pairSeconds = 0.0;
    for (auto _ : state)
    {
        std::copy (spectra[(size_t) f].begin(), spectra[(size_t) f].end(), work.begin());
        const ResonanceSuppressor::Detection detection { magnitudes[(size_t) f].data(), noiseProfile.data(), profileReady };
        const auto stageStart = Clock::now();
        suppressor.process (work.data(), detection, 1.0f, 0.0f, 200.0f, 8000.0f);
        const auto stageEnd = Clock::now();
        benchmark::DoNotOptimize (work.data());
        f = (f + 1) % numFrames;

        std::copy (pairInput.begin(), pairInput.end(), pairWork.begin());
        std::fill (pairWork.begin() + SpectralEngine::frameSize, pairWork.end(), 0.0f);
        const auto pairStart = Clock::now();
        fft.performRealOnlyForwardTransform (pairWork.data(), false);
        fft.performRealOnlyInverseTransform (pairWork.data());
        const auto pairEnd = Clock::now();
        benchmark::DoNotOptimize (pairWork.data());

        const double stage = std::chrono::duration<double> (stageEnd - stageStart).count();
        state.SetIterationTime (stage);
        stageSeconds += stage;
        pairSeconds += std::chrono::duration<double> (pairEnd - pairStart).count();
    }

    if (pairSeconds > 0.0)
    {
        state.counters["pair_us"] = 1e6 * pairSeconds / (double) state.iterations();
        state.counters["x_pair"] = stageSeconds / pairSeconds;
    }
}
BENCHMARK (BM_ResonanceStage)->Arg (0)->Arg (1)->UseManualTime();

// The whole processor, stereo 48 kHz in 512-sample blocks, with noise reduction (on a set
// profile) and resonance suppression on, and with arg 1 all four equaliser bands too. The
// counter "xRealTime" is seconds of audio processed per second of run time.
static void BM_ProcessorStereoStagesOn (benchmark::State& state)
{
    BrevaneAudioProcessor p;
    auto set = [&p] (const juce::ParameterID& id, float v)
    {
        auto* param = p.parameters.getParameter (id.getParamID());
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    };
    set (ParameterIDs::nrEnabled, 1.0f);
    set (ParameterIDs::tarvishAmount, 1.0f);
    set (ParameterIDs::resoEnabled, 1.0f);
    set (ParameterIDs::resoAmount, 1.0f);
    for (const auto* id : { &ParameterIDs::eq1En, &ParameterIDs::eq2En, &ParameterIDs::eq3En, &ParameterIDs::eq4En })
        set (*id, state.range (0) != 0 ? 1.0f : 0.0f);
    set (ParameterIDs::eq2Gain, 6.0f);
    set (ParameterIDs::eq3Gain, -6.0f);

    constexpr double rate = 48000.0;
    constexpr int block = 512;
    p.prepareToPlay (rate, block);
    const std::vector<float> profile ((size_t) SpectralEngine::numBins, 2.0f);
    for (auto* e : { &p.leftEngine, &p.rightEngine })
        e->useNoiseProfile (profile.data(), true);

    std::mt19937 rng (3);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    juce::AudioBuffer<float> input (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, noise (rng) + 0.2f * std::sin (6.2831855f * 440.0f * (float) i / (float) rate));

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int pos = 0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, pos, block);
        p.processBlock (buffer, midi);
        pos = (pos + block) % (input.getNumSamples() - block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["xRealTime"] = benchmark::Counter ((double) state.iterations() * block / rate,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK (BM_ProcessorStereoStagesOn)->ArgName ("eq")->Arg (0)->Arg (1);
