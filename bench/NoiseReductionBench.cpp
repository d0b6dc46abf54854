#include <benchmark/benchmark.h>

#include "dsp/NoiseLearning.h"
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <malloc.h>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Runs a real learning pass of white noise on the engine, leaving a ready profile.
void learnWhiteNoise (SpectralEngine& e, double rate, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist (0.0f, 0.03f);
    juce::AudioBuffer<float> buffer (1, 512);
    LearningCountdown countdown;
    countdown.start (rate);
    e.beginLearning();
    while (e.learning.load())
    {
        for (int i = 0; i < 512; ++i)
            buffer.setSample (0, i, dist (rng));
        if (countdown.countBlock (e.blockCountsForLearning (buffer.getReadPointer (0), 512), 512))
            e.endLearning();
        e.process (buffer, 0.0f);
    }
}

// Fills the history with a whole pass of noise-like frames, as at the end of a pass.
void fillHistory (NoiseLearner& learner, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist (0.0f, 10.0f);
    std::vector<float> frame (2 * SpectralEngine::numBins);
    learner.begin();
    const int frames = learner.historyCapacity() - 4;
    for (int f = 0; f < frames; ++f)
    {
        for (auto& v : frame)
            v = dist (rng);
        learner.accumulate (frame.data());
    }
}
} // namespace

// Both engines of a stereo instance with noise reduction on at full amount, 512-sample
// blocks at 48 kHz. "x_realtime" is seconds of stereo audio per second of CPU.
static void BM_EnginesStereoNoiseReductionOn (benchmark::State& state)
{
    const double rate = 48000.0;
    constexpr int block = 512;
    SpectralEngine left, right;
    for (auto* e : { &left, &right })
    {
        e->prepare (rate);
        learnWhiteNoise (*e, rate, e == &left ? 1u : 2u);
    }

    const int blocksPerSecond = (int) rate / block;
    std::mt19937 rng (3);
    std::normal_distribution<float> dist (0.0f, 0.03f);
    juce::AudioBuffer<float> source (2, blocksPerSecond * block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (ch, i, dist (rng));

    juce::AudioBuffer<float> l (1, block), r (1, block);
    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            l.copyFrom (0, 0, source, 0, b * block, block);
            r.copyFrom (0, 0, source, 1, b * block, block);
            left.process (l, 1.0f);
            right.process (r, 1.0f);
        }
        benchmark::DoNotOptimize (l.getReadPointer (0));
    }
    state.counters["x_realtime"] = benchmark::Counter ((double) blocksPerSecond * block / rate * (double) state.iterations(),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK (BM_EnginesStereoNoiseReductionOn)->Unit (benchmark::kMillisecond);

// One call of the gain rule on a full frame of an engine that learned white noise: the
// frame holds that noise and a few partials above it, alternating between two frames so
// the per-bin state keeps moving.
static void BM_ReduceNoiseFrame (benchmark::State& state)
{
    SpectralEngine e;
    e.prepare (48000.0);
    learnWhiteNoise (e, 48000.0, 4);
    NoiseReducer reducer;
    reducer.prepare (48000.0);
    FrameEngine frames;
    juce::dsp::FFT fft (SpectralEngine::fftOrder);

    std::mt19937 rng (8);
    std::normal_distribution<float> dist (0.0f, 0.03f);
    std::vector<std::vector<float>> spectra, magnitudes;
    for (int f = 0; f < 2; ++f)
    {
        std::vector<float> s ((size_t) SpectralEngine::spectrumFloats, 0.0f);
        for (int i = 0; i < SpectralEngine::frameSize; ++i)
        {
            const float tone = 0.05f * std::sin (6.2831855f * (440.0f + 100.0f * (float) f) * (float) i / 48000.0f);
            s[(size_t) i] = (dist (rng) + tone) * frames.window()[(size_t) i];
        }
        fft.performRealOnlyForwardTransform (s.data(), false);
        std::vector<float> m ((size_t) SpectralEngine::numBins);
        for (int k = 0; k < SpectralEngine::numBins; ++k)
            m[(size_t) k] = std::hypot (s[(size_t) (2 * k)], s[(size_t) (2 * k + 1)]);
        spectra.push_back (std::move (s));
        magnitudes.push_back (std::move (m));
    }

    std::vector<float> work ((size_t) SpectralEngine::spectrumFloats);
    reducer.computeMaskingThreshold (magnitudes[0].data());
    size_t f = 0;
    for (auto _ : state)
    {
        std::copy (spectra[f].begin(), spectra[f].begin() + 2 * SpectralEngine::numBins, work.begin());
        const NoiseReducer::Frame frame { magnitudes[f].data(), e.noiseProfile().data(),
                                          e.learner().hearingThreshold().data(), 0.0f, 0.0f };
        reducer.process (work.data(), frame, 1.0f, false);
        benchmark::DoNotOptimize (work.data());
        f ^= 1;
    }
}
BENCHMARK (BM_ReduceNoiseFrame)->Unit (benchmark::kMicrosecond);

// One end of a learning pass (the audio thread does this in one frame), with a whole
// 8-second history. Argument: sample rate.
static void BM_FinishLearning (benchmark::State& state)
{
    NoiseLearner learner;
    learner.prepare ((double) state.range (0));
    fillHistory (learner, 5);
    std::vector<float> profile ((size_t) SpectralEngine::numBins);
    for (auto _ : state)
    {
        learner.buildProfile (profile.data());
        benchmark::DoNotOptimize (profile.data());
    }
    state.counters["history_frames"] = learner.historyFrames();
}
BENCHMARK (BM_FinishLearning)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);

// For comparison: the quartiles of the same history by partial selection at the end of
// the pass, which is what keeping each bin's history sorted while it grows replaces.
static void BM_QuartilesByNthElement (benchmark::State& state)
{
    // The same frames as fillHistory, smoothed as the learner smooths them, kept bin-major.
    NoiseLearner learner;
    learner.prepare ((double) state.range (0));
    const int capacity = learner.historyCapacity();
    const int m = capacity - 4;
    const float a = learner.powerSmoothing();
    std::vector<float> history ((size_t) capacity * SpectralEngine::numBins), smoothed (SpectralEngine::numBins, 0.0f);
    std::mt19937 rng (5);
    std::normal_distribution<float> dist (0.0f, 10.0f);
    for (int f = 0; f < m; ++f)
        for (int k = 0; k < SpectralEngine::numBins; ++k)
        {
            const float re = dist (rng), im = dist (rng);
            smoothed[(size_t) k] = (1.0f - a) * (re * re + im * im) + a * smoothed[(size_t) k];
            history[(size_t) k * (size_t) capacity + (size_t) f] = smoothed[(size_t) k];
        }

    const int q = noiselearning::lowerQuartileIndex (m);
    std::vector<float> work (history.size());
    for (auto _ : state)
    {
        state.PauseTiming();
        std::copy (history.begin(), history.end(), work.begin());
        state.ResumeTiming();
        for (int k = 0; k < SpectralEngine::numBins; ++k)
        {
            float* h = work.data() + (size_t) k * (size_t) capacity;
            std::nth_element (h, h + q, h + m);
            benchmark::DoNotOptimize (h[q]);
        }
    }
}
BENCHMARK (BM_QuartilesByNthElement)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);

// One learning frame with a full history (the oldest value is replaced in the sorted copy):
// the per-frame price of a cheap end of pass. Argument: sample rate.
static void BM_LearningFrameFullHistory (benchmark::State& state)
{
    NoiseLearner learner;
    learner.prepare ((double) state.range (0));
    fillHistory (learner, 6);
    std::mt19937 rng (7);
    std::normal_distribution<float> dist (0.0f, 10.0f);
    std::vector<std::vector<float>> frames (16, std::vector<float> (2 * SpectralEngine::numBins));
    for (auto& fr : frames)
        for (auto& v : fr)
            v = dist (rng);
    for (int f = 0; f < 8; ++f)
        learner.accumulate (frames[(size_t) f].data());
    size_t i = 0;
    for (auto _ : state)
    {
        learner.accumulate (frames[i].data());
        i = (i + 1) % frames.size();
    }
}
BENCHMARK (BM_LearningFrameFullHistory)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond);

// Heap memory one processor instance holds once prepared. Argument: sample rate.
static void BM_ProcessorMemory (benchmark::State& state)
{
    // Small blocks come from the arena, large ones are mapped on their own: count both.
    auto heapInUse = [] { const auto m = mallinfo2(); return (double) m.uordblks + (double) m.hblkhd; };
    for (auto _ : state)
    {
        const auto before = heapInUse();
        auto p = std::make_unique<BrevaneAudioProcessor>();
        p->prepareToPlay ((double) state.range (0), 512);
        const auto after = heapInUse();
        state.counters["MiB_held"] = (after - before) / (1024.0 * 1024.0);
    }
}
BENCHMARK (BM_ProcessorMemory)->Arg (48000)->Arg (96000)->Arg (192000)->Iterations (1)->Unit (benchmark::kMillisecond);
