#include <benchmark/benchmark.h>

#include "plugin/PluginProcessor.h"

#include <random>

// Cost of the block path with every stage off (framing, transforms, overlap-add, gain),
// per second of stereo 48 kHz audio. "x_realtime" is seconds of audio per second of CPU.
static void BM_BlockPathStagesOff (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const double rate = 48000.0;
    BrevaneAudioProcessor p;
    p.prepareToPlay (rate, block);

    const int blocksPerSecond = (int) rate / block;
    juce::AudioBuffer<float> source (2, blocksPerSecond * block);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (ch, i, dist (rng));

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, source, ch, b * block, block);
            p.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    const double audioSeconds = (double) blocksPerSecond * block / rate;
    state.counters["x_realtime"] = benchmark::Counter (audioSeconds * (double) state.iterations(),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK (BM_BlockPathStagesOff)->Arg (64)->Arg (512)->Arg (4096)->Unit (benchmark::kMillisecond);
