#include "render/ParameterSettings.h"
#include "render/Render.h"
#include "signals/DemoMaterial.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

// What 'qv3 render' costs: a 10-minute stereo 48 kHz file through the same render function
// as the program, with every stage on (stages:15 adds the artifact guard, stages:23 hum
// removal) and with each stage
// alone. The file is the demo
// material looped, generated on the fly (no 230 MB in memory, no disk in the timing).
// Run alone with: qv3_bench --benchmark_filter=Render
// QV3_BENCH_SECONDS shortens the file for a quick look.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

double fileSeconds()
{
    if (const char* s = std::getenv ("QV3_BENCH_SECONDS"))
        if (const double v = std::atof (s); v > 0.0)
            return v;
    return 600.0;
}

const qv3cli::DemoMaterial& material()
{
    static const auto m = qv3cli::generateDemoMaterial();
    return m;
}

enum Stages
{
    framework = 0,
    noise = 1,
    resonance = 2,
    equaliser = 4,
    all = noise | resonance | equaliser,
    guard = 8, // the artifact guard on top of the stages chosen
    hum = 16,  // hum removal on top of the stages chosen
};

std::vector<qv3cli::ParameterSetting> settingsFor (int stages)
{
    namespace id = ParameterIDs;
    std::vector<qv3cli::ParameterSetting> s;
    if (stages & noise)
        s.insert (s.end(), { { id::nrEnabled.getParamID(), "1" }, { id::tarvishAmount.getParamID(), "1" } });
    if (stages & resonance)
        s.insert (s.end(), { { id::resoEnabled.getParamID(), "1" }, { id::resoAmount.getParamID(), "0.7" }, { id::resoLowFreq.getParamID(), "200" }, { id::resoHighFreq.getParamID(), "8000" } });
    if (stages & equaliser)
        s.insert (s.end(), { { id::eq1En.getParamID(), "1" }, { id::eq1Freq.getParamID(), "80" }, { id::eq2En.getParamID(), "1" }, { id::eq2Gain.getParamID(), "-3" },
                             { id::eq3En.getParamID(), "1" }, { id::eq3Gain.getParamID(), "2" }, { id::eq4En.getParamID(), "1" }, { id::eq4Type.getParamID(), "1" }, { id::eq4Gain.getParamID(), "1.5" } });
    if (stages & guard)
        s.push_back ({ id::artifactGuard.getParamID(), "1" });
    if (stages & hum)
        s.push_back ({ id::humRemoval.getParamID(), "1" });
    return s;
}

void renderFile (benchmark::State& state)
{
    const int stages = (int) state.range (0);
    const auto& m = material();
    const auto length = (juce::int64) (fileSeconds() * rate);
    const auto loop = (juce::int64) m.mix.getNumSamples();

    double cpuSeconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        BrevaneAudioProcessor processor;
        qv3cli::prepareProcessor (processor, 2, rate, blockSize);
        qv3cli::applyParameterSettings (processor.parameters, settingsFor (stages));
        juce::StringArray warnings;
        const auto learnt = qv3cli::learnNoiseProfile (processor, m.leadInSamples, qv3cli::bufferReader (m.mix), blockSize, warnings);
        if (! learnt.ok() && (stages & noise))
        {
            state.SkipWithError (learnt.message.toRawUTF8());
            return;
        }
        processor.prepareToPlay (rate, blockSize);

        const qv3cli::SampleReader looped = [&] (juce::AudioBuffer<float>& dest, int destStart, juce::int64 position, int n)
        {
            for (int done = 0; done < n;)
            {
                const int at = (int) ((position + done) % loop);
                const int len = (int) juce::jmin ((juce::int64) (n - done), loop - at);
                for (int ch = 0; ch < dest.getNumChannels(); ++ch)
                    dest.copyFrom (ch, destStart + done, m.mix, ch, at, len);
                done += len;
            }
            return n;
        };
        double checksum = 0.0;
        const qv3cli::SampleWriter sink = [&] (const juce::AudioBuffer<float>& src, int start, int n)
        {
            checksum += src.getSample (0, start + n - 1);
            return true;
        };
        state.ResumeTiming();

        const auto cpuStart = std::clock();
        auto rendered = length;
        const auto st = qv3cli::renderStream (processor, rendered, looped, sink, blockSize);
        cpuSeconds += (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC;
        benchmark::DoNotOptimize (checksum);
        if (! st.ok())
            state.SkipWithError (st.message.toRawUTF8());
    }

    // Seconds of audio per second of rendering: by the wall clock (the shared machine's load
    // shows here) and by the CPU time of this one thread.
    state.counters["x_realtime_wall"] = benchmark::Counter (fileSeconds() * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
    if (cpuSeconds > 0.0)
        state.counters["x_realtime_cpu"] = fileSeconds() * (double) state.iterations() / cpuSeconds;
}
} // namespace

BENCHMARK (renderFile)
    ->Name ("Render/TenMinutesStereo48k")
    ->ArgName ("stages")
    ->Arg (all)
    ->Arg (all | guard)
    ->Arg (all | hum)
    ->Arg (framework)
    ->Arg (noise)
    ->Arg (resonance)
    ->Arg (equaliser)
    ->Iterations (1)
    ->UseRealTime()
    ->Unit (benchmark::kSecond);
