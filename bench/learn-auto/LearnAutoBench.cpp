// How well a file learns its noise from its own pauses ('qv3 render --learn-auto'), against
// the profile learned from the same noise alone. For each noise kind and SNR: a speech-like
// voice with pauses of 0.2 to 1.5 s and no lead-in, mixed with the noise; the reference
// learns from 8 s of that noise alone. Prints, per case:
//   profile error   median |auto - reference| in dB over the bins from 200 Hz to 8 kHz
//   attenuation     noise removed on the pauses (input over output power), reference / auto
//   SI-SDR gain     scale-invariant SDR improvement on the voiced parts, reference / auto
//   find            what finding and joining the passages took, in % of the render's time
//                   (CPU time, the shorter of a few runs each)
// Usage: qv3_learn_auto_bench [--seconds S] [--snr DB ...]
// (QV3_BENCH_TIMES=1 also prints the milliseconds behind the last column.)
#include "signals/DemoMaterial.h"
#include "analysis/Measurements.h"
#include "render/ParameterSettings.h"
#include "qv3/QuietPassages.h"
#include "render/Render.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace qv3cli;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr float noiseRmsDb = -40.0f; // well above the threshold of hearing the profile is bounded by

double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// The demo's voice from the first sample, with pauses of 0.2 to 1.5 s between words.
DemoSettings pausedVoice (double seconds)
{
    DemoSettings s;
    s.seconds = seconds;
    s.leadInSeconds = 0.0;
    s.firstWordSeconds = 0.0;
    s.pauseMinSeconds = 0.2;
    s.pauseMaxSeconds = 1.5;
    return s;
}

juce::AudioBuffer<float> voiceWithPauses (double seconds)
{
    auto m = generateDemoMaterial (pausedVoice (seconds));
    juce::AudioBuffer<float> voice (1, m.voice.getNumSamples());
    voice.copyFrom (0, 0, m.voice, 0, 0, voice.getNumSamples());
    return voice;
}

std::vector<juce::Range<int>> voicedRegionsOf (double seconds)
{
    return generateDemoMaterial (pausedVoice (seconds)).voicedRegions;
}

// The gaps between words, less 30 ms at each side (the voice's release is inside the word).
std::vector<juce::Range<int>> pausesBetween (const std::vector<juce::Range<int>>& words, int length)
{
    const int margin = (int) (0.03 * rate);
    std::vector<juce::Range<int>> pauses;
    int from = 0;
    for (const auto& w : words)
    {
        if (w.getStart() - margin > from + margin)
            pauses.push_back ({ from + margin, w.getStart() - margin });
        from = w.getEnd();
    }
    if (length - margin > from + margin)
        pauses.push_back ({ from + margin, length - margin });
    return pauses;
}

double siSdrDb (const juce::AudioBuffer<float>& estimate, const juce::AudioBuffer<float>& target,
                const std::vector<juce::Range<int>>& regions)
{
    double st = 0.0, ss = 0.0;
    for (const auto& r : regions)
        for (int i = r.getStart(); i < r.getEnd(); ++i)
        {
            st += (double) estimate.getSample (0, i) * target.getSample (0, i);
            ss += (double) target.getSample (0, i) * target.getSample (0, i);
        }
    const double alpha = st / juce::jmax (ss, 1.0e-30);
    double signal = 0.0, error = 0.0;
    for (const auto& r : regions)
        for (int i = r.getStart(); i < r.getEnd(); ++i)
        {
            const double t = alpha * target.getSample (0, i);
            const double e = estimate.getSample (0, i) - t;
            signal += t * t;
            error += e * e;
        }
    return powerRatioDb (signal, error);
}

struct Learned
{
    std::vector<float> profile;
    juce::AudioBuffer<float> output;
    double renderSeconds = 0.0;
};

// A fresh processor learns from the material, then renders the mix with noise reduction at
// amount 1, as 'qv3 render --set nrEnabled=1 tarvishAmount=1' does.
Learned learnAndRender (const juce::AudioBuffer<float>& material, const juce::AudioBuffer<float>& mix)
{
    ProcessorInstance instance;
    auto& p = *instance;
    prepareProcessor (p, 1, rate, blockSize);
    applyParameterSettings (p.parameters, { { "nrEnabled", "1" }, { "tarvishAmount", "1" } });
    juce::StringArray warnings;
    const auto st = learnNoiseProfile (p, material.getNumSamples(), bufferReader (material), blockSize, warnings);
    if (! st.ok())
    {
        std::fprintf (stderr, "learning failed: %s\n", st.message.toRawUTF8());
        std::exit (1);
    }
    p.prepareToPlay (rate, blockSize);
    Learned l;
    l.profile = p.leftEngine.noiseProfile();
    // The shorter of two runs: the machine is shared, and other work only ever adds time.
    l.renderSeconds = 1.0e9;
    for (int run = 0; run < 2; ++run)
    {
        p.prepareToPlay (rate, blockSize);
        const double start = cpuSeconds();
        l.output = renderBuffer (p, mix, blockSize);
        l.renderSeconds = std::min (l.renderSeconds, cpuSeconds() - start);
    }
    return l;
}

double profileErrorDb (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<double> d;
    for (int k = 0; k < (int) a.size(); ++k)
    {
        const double hz = k * rate / SpectralEngine::frameSize;
        if (hz >= 200.0 && hz <= 8000.0)
            d.push_back (std::abs (20.0 * std::log10 (juce::jmax (a[(size_t) k], 1.0e-12f) / juce::jmax (b[(size_t) k], 1.0e-12f))));
    }
    std::nth_element (d.begin(), d.begin() + (std::ptrdiff_t) (d.size() / 2), d.end());
    return d[d.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0;
    std::vector<double> snrs { 0.0, 5.0, 10.0, 20.0 };
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--snr") == 0)
        {
            snrs.clear();
            while (i + 1 < argc && argv[i + 1][0] != '-')
                snrs.push_back (std::atof (argv[++i]));
        }
    }

    const juce::ScopedJuceInitialiser_GUI juce; // the processor's parameter notifications
    const auto voice = voiceWithPauses (seconds);
    const auto words = voicedRegionsOf (seconds);
    const auto pauses = pausesBetween (words, voice.getNumSamples());
    const double voicePower = meanPower (voice, words);

    // The transform plan for the analysis is made once per process (the render's own plans
    // were made by the processor); that one-off cost is shown apart from the per-file figure.
    {
        const double start = cpuSeconds();
        BandLevelAnalyser warmUp (rate);
        std::printf ("one-off, first analyser of the process: %.1f ms\n", 1000.0 * (cpuSeconds() - start));
    }
    std::printf ("%.0f s at %.0f Hz, voice with pauses of 0.2-1.5 s and no lead-in, noise at %.0f dBFS, noise amount 1\n",
                 seconds, rate, (double) noiseRmsDb);
    std::printf ("%-9s %5s  %-18s %8s  %-20s  %-20s  %6s\n", "noise", "SNR", "learned from", "profile", "attenuation dB",
                 "SI-SDR gain dB", "find");
    std::printf ("%-9s %5s  %-18s %8s  %-20s  %-20s  %6s\n", "", "dB", "", "err dB", "ref / auto (diff)",
                 "ref / auto (diff)", "% rend");

    for (auto kind : { NoiseKind::white, NoiseKind::pink, NoiseKind::humAndHiss, NoiseKind::fan })
    {
        const auto noise = generateNoise (kind, 1, voice.getNumSamples(), rate, noiseRmsDb, 11);
        const auto noiseAlone = generateNoise (kind, 1, (int) (8.0 * rate), rate, noiseRmsDb, 12);

        for (double snr : snrs)
        {
            // The voice's power over its words stands snr dB above the noise's.
            const double noisePower = meanPower (noise, juce::Range<int> (0, noise.getNumSamples()));
            const auto gain = (float) std::sqrt (noisePower / voicePower * std::pow (10.0, snr / 10.0));
            juce::AudioBuffer<float> mix (1, voice.getNumSamples());
            mix.copyFrom (0, 0, voice, 0, 0, mix.getNumSamples());
            mix.applyGain (gain);
            mix.addFrom (0, 0, noise, 0, 0, mix.getNumSamples());
            juce::AudioBuffer<float> cleanVoice (1, voice.getNumSamples());
            cleanVoice.copyFrom (0, 0, voice, 0, 0, voice.getNumSamples());
            cleanVoice.applyGain (gain);

            const auto reference = learnAndRender (noiseAlone, mix);

            LearningMaterial material;
            Status st;
            double findSeconds = 1.0e9;
            for (int run = 0; run < 3; ++run)
            {
                const double findStart = cpuSeconds();
                st = findLearningMaterial (mix.getNumSamples(), rate, 1, bufferReader (mix), material);
                findSeconds = std::min (findSeconds, cpuSeconds() - findStart);
            }
            if (! st.ok())
            {
                std::printf ("%-9s %5.0f  failed: %s\n", noiseKindName (kind), snr, st.message.toRawUTF8());
                continue;
            }
            const auto automatic = learnAndRender (material.audio, mix);

            const double before = meanPower (mix, pauses);
            const double attRef = powerRatioDb (before, meanPower (reference.output, pauses));
            const double attAuto = powerRatioDb (before, meanPower (automatic.output, pauses));
            const double sdrIn = siSdrDb (mix, cleanVoice, words);
            const double sdrRef = siSdrDb (reference.output, cleanVoice, words) - sdrIn;
            const double sdrAuto = siSdrDb (automatic.output, cleanVoice, words) - sdrIn;

            const auto learnedText = describePassages (material.passages, rate).upToFirstOccurrenceOf (" between", false, false);
            std::printf ("%-9s %5.0f  %-18s %8.2f  %5.2f / %5.2f (%+5.2f)  %5.2f / %5.2f (%+5.2f)  %5.2f\n",
                         noiseKindName (kind), snr, learnedText.toRawUTF8(),
                         profileErrorDb (automatic.profile, reference.profile), attRef, attAuto, attAuto - attRef, sdrRef,
                         sdrAuto, sdrAuto - sdrRef, 100.0 * findSeconds / automatic.renderSeconds);
            if (std::getenv ("QV3_BENCH_TIMES") != nullptr)
                std::printf ("    find %.1f ms, render %.1f ms\n", 1000.0 * findSeconds, 1000.0 * automatic.renderSeconds);
            std::fflush (stdout);
        }
    }
    return 0;
}
