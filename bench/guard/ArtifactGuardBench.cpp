// Measures what the artifact guard does to the noise reduction, guard off and on: the demo's
// voice over steady noises (white, pink, fan) and breathing ones (a fan that swells, traffic,
// air conditioning) at 0, 5 and 10 dB SNR, and music (held chords with vibrato, a pad, bass
// and drums) over white and fan noise at 0 and 5 dB SNR. Each render learns from 9 s of the
// noise alone first; the mix then runs 14 s of noise alone before the voice or the music.
// The figures of docs/artifact-guard.md.
//
//   qv3-guard-bench [--no-cost] [--rows steady,breathing,music]
//
// Spread: on the noise-only passage from 8 s to 14 s of the mix, 99.9th percentile - median
// of the per-bin normalised output power (guardbench::residualSpread); "in" is the input
// noise's own, and the bound is that + 3 dB (for steady noise, 13 dB). Attenuation: input
// power over output power on that passage. SI-SDR improvement: on the voiced passages (the
// whole music) against the clean signal, output minus input. Onsets: the output level of the
// first 20 ms after each syllable onset, guard on minus off, mean and largest; music has none
// that the measure finds. Cost: the whole processor with every stage on, time per second of
// stereo audio (best of 30 runs, alternating), guard on against off.

#include "GuardMeasures.h"
#include "plugin/PluginProcessor.h"
#include "signals/DemoMaterial.h"
#include "signals/MusicSignals.h"
#include "signals/NoiseSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace guardbench;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int block = 512;
constexpr int latency = BrevaneAudioProcessor::latencySamples;
constexpr double learnSeconds = 9.0; // noise alone, the learning pass takes 8 s of it
// The noise-only passage, in the mix: from 8 s, when the smoothed SNR (2 s) has settled from
// its start value and the floors with it, to where the voice or the music begins.
constexpr double passageStart = 8.0;
constexpr double signalStartSeconds = 14.0;
constexpr double speechMixSeconds = 29.0;
constexpr double musicSeconds = 12.0;

void setPlain (juce::AudioProcessor& p, const juce::ParameterID& id, float value)
{
    auto* param = dynamic_cast<BrevaneAudioProcessor&> (p).parameters.getParameter (id.getParamID());
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Renders `input` (mono) through a fresh processor: learning on the first `learnSamples`,
// then the rest with noise reduction at full amount. Returns the output aligned with the input.
std::vector<float> render (const std::vector<float>& input, int learnSamples, bool guard)
{
    BrevaneAudioProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    p.setBusesLayout (layout);
    p.setNonRealtime (true);
    p.setRateAndBufferSizeDetails (sampleRate, block);
    p.prepareToPlay (sampleRate, block);
    setPlain (p, ParameterIDs::nrEnabled, 1);
    setPlain (p, ParameterIDs::tarvishAmount, 1);
    setPlain (p, ParameterIDs::artifactGuard, guard ? 1.0f : 0.0f);
    p.startLearning();

    const int total = (int) input.size();
    std::vector<float> out ((size_t) total + latency, 0.0f);
    juce::AudioBuffer<float> buffer (1, block);
    juce::MidiBuffer midi;
    bool stillLearning = true;
    for (int pos = 0; pos < total + latency; pos += block)
    {
        if (pos >= learnSamples && stillLearning)
        {
            if (p.getLearningStatus().learning)
            {
                std::fprintf (stderr, "the learning pass did not end within the lead-in\n");
                std::exit (1);
            }
            stillLearning = false;
        }
        const int n = std::min (block, total + latency - pos);
        buffer.setSize (1, n, false, false, true);
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, pos + i < total ? input[(size_t) (pos + i)] : 0.0f);
        p.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + pos);
    }
    out.erase (out.begin(), out.begin() + latency);
    out.resize ((size_t) total);
    return out;
}

struct Material
{
    std::vector<float> signal; // learning lead-in + mix
    std::vector<float> clean;  // the voice or the music, aligned with the mix
    int learnSamples = 0;
    std::vector<juce::Range<int>> voiced; // in mix coordinates
    std::vector<int> onsets;              // in mix coordinates
};

// The clean signal over the noise at the SNR (clean power over its voiced regions against
// the noise's).
Material mix (std::vector<float> clean, std::vector<juce::Range<int>> voiced, signals::NoiseKind kind, double snrDb)
{
    Material m;
    m.learnSamples = (int) (learnSeconds * sampleRate);
    m.clean = std::move (clean);
    m.voiced = std::move (voiced);
    m.onsets = findOnsets (m.clean);

    double cleanPower = 0.0;
    long count = 0;
    for (const auto& r : m.voiced)
    {
        cleanPower += power (m.clean.data() + r.getStart(), r.getLength()) * r.getLength();
        count += r.getLength();
    }
    cleanPower /= (double) count;
    const float noiseGain = (float) std::sqrt (cleanPower / std::pow (10.0, snrDb / 10.0));

    const int mixLength = (int) m.clean.size();
    const auto noise = signals::makeNoise (kind, m.learnSamples + mixLength, sampleRate, 1000u + (unsigned) kind);
    m.signal.resize (noise.size());
    for (size_t i = 0; i < noise.size(); ++i)
        m.signal[i] = noiseGain * noise[i] + (i >= (size_t) m.learnSamples ? m.clean[i - (size_t) m.learnSamples] : 0.0f);
    return m;
}

Material speechOver (const qv3cli::DemoMaterial& demo, signals::NoiseKind kind, double snrDb)
{
    const auto* v = demo.voice.getReadPointer (0);
    return mix ({ v, v + demo.voice.getNumSamples() }, demo.voicedRegions, kind, snrDb);
}

Material musicOver (signals::NoiseKind kind, double snrDb)
{
    signals::MusicSettings settings;
    settings.sampleRate = sampleRate;
    settings.seconds = musicSeconds;
    const auto music = signals::makeMusic (settings);
    const int start = (int) (signalStartSeconds * sampleRate);
    std::vector<float> clean ((size_t) start, 0.0f);
    clean.insert (clean.end(), music.begin(), music.end());
    return mix (std::move (clean), { { start, (int) clean.size() } }, kind, snrDb);
}

struct Figures
{
    double spread = 0, attenuation = 0, siSdrGain = 0;
    std::vector<double> onsetLevels;
};

juce::Range<int> passageOf (const Material& m)
{
    return { m.learnSamples + (int) (passageStart * sampleRate),
             m.learnSamples + (int) (signalStartSeconds * sampleRate) - 2048 };
}

Figures measure (const Material& m, const std::vector<float>& output)
{
    Figures f;
    const auto passage = passageOf (m);
    f.spread = residualSpread (output.data() + passage.getStart(), passage.getLength(), sampleRate);
    f.attenuation = db (power (m.signal.data() + passage.getStart(), passage.getLength())
                        / power (output.data() + passage.getStart(), passage.getLength()));

    const std::vector<float> in (m.signal.begin() + m.learnSamples, m.signal.end());
    const std::vector<float> out (output.begin() + m.learnSamples, output.end());
    f.siSdrGain = siSdr (out, m.clean, m.voiced) - siSdr (in, m.clean, m.voiced);

    constexpr int onsetLength = (int) (0.02 * sampleRate);
    for (int onset : m.onsets)
        f.onsetLevels.push_back (db (power (out.data() + onset, onsetLength)));
    return f;
}

// One row of the table; returns whether it meets the targets.
bool row (const char* noise, const char* what, double snr, const Material& m, bool steady)
{
    const auto off = measure (m, render (m.signal, m.learnSamples, false));
    const auto on = measure (m, render (m.signal, m.learnSamples, true));
    const auto passage = passageOf (m);
    const double inputSpread = residualSpread (m.signal.data() + passage.getStart(), passage.getLength(), sampleRate);
    const double bound = steady ? 13.0 : inputSpread + 3.0;

    double meanDiff = 0.0, worst = 0.0;
    for (size_t i = 0; i < on.onsetLevels.size(); ++i)
    {
        const double d = on.onsetLevels[i] - off.onsetLevels[i];
        meanDiff += d;
        worst = std::max (worst, std::abs (d));
    }
    meanDiff /= (double) std::max<size_t> (1, on.onsetLevels.size());

    const bool ok = on.spread <= bound && on.attenuation >= off.attenuation - 0.05
                    && on.siSdrGain >= off.siSdrGain - 0.3 && std::abs (meanDiff) <= 1.0;
    std::printf ("%-16s %-6s %4.0f | %5.1f %5.1f %5.1f %5.1f | %5.1f %5.1f | %6.2f %6.2f %+6.2f | %+6.2f %5.2f %3zu | %s\n",
                 noise, what, snr, inputSpread, bound, off.spread, on.spread, off.attenuation, on.attenuation,
                 off.siSdrGain, on.siSdrGain, on.siSdrGain - off.siSdrGain, meanDiff, worst, on.onsetLevels.size(),
                 ok ? "ok" : "MISSED");
    std::fflush (stdout);
    return ok;
}

// CPU seconds per second of audio for the whole processor, every stage on (stereo, 512).
double costOf (bool guard, const std::vector<float>& noise)
{
    BrevaneAudioProcessor p;
    p.setRateAndBufferSizeDetails (sampleRate, block);
    p.prepareToPlay (sampleRate, block);
    setPlain (p, ParameterIDs::nrEnabled, 1);
    setPlain (p, ParameterIDs::artifactGuard, guard ? 1.0f : 0.0f);
    setPlain (p, ParameterIDs::resoEnabled, 1);
    setPlain (p, ParameterIDs::eq1En, 1);
    setPlain (p, ParameterIDs::eq2En, 1);
    setPlain (p, ParameterIDs::eq3En, 1);
    setPlain (p, ParameterIDs::eq4En, 1);
    p.startLearning();

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const int blocks = (int) noise.size() / block;
    const auto runBlock = [&] (int b) {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, noise.data() + b * block, block);
        p.processBlock (buffer, midi);
    };
    int b = 0;
    for (; b < blocks && (b < 20 || p.getLearningStatus().learning); ++b)
        runBlock (b);

    // Processor time, not the wall clock: on a shared machine the time slices other
    // processes take do not count (their load still slows the caches, so the best is kept).
    double best = 1e9;
    for (int round = 0; round < 5; ++round)
    {
        const auto start = std::clock();
        const int timed = (int) (10.0 * sampleRate) / block;
        for (int i = 0; i < timed; ++i)
            runBlock ((b + i) % blocks);
        const double took = (double) (std::clock() - start) / CLOCKS_PER_SEC;
        best = std::min (best, took / ((double) timed * block / sampleRate));
    }
    return best;
}
} // namespace

int main (int argc, char** argv)
{
    bool cost = true;
    std::string rows = "steady,breathing,music";
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--no-cost") == 0)
            cost = false;
        else if (std::strcmp (argv[i], "--rows") == 0 && i + 1 < argc)
            rows = argv[++i];
    }
    const auto wanted = [&rows] (const char* group) { return rows.find (group) != std::string::npos; };

    qv3cli::DemoSettings settings;
    settings.sampleRate = sampleRate;
    settings.seconds = speechMixSeconds;
    settings.leadInSeconds = signalStartSeconds - 0.25; // the first word starts 0.25 s after it
    const auto demo = qv3cli::generateDemoMaterial (settings);

    std::printf ("%-16s %-6s %4s | %5s %5s %5s %5s | %5s %5s | %6s %6s %6s | %6s %5s %3s |\n", "noise", "signal", "SNR",
                 "sprIn", "bound", "off", "on", "attOf", "attOn", "sdrOff", "sdrOn", "on-off", "onsMn", "onsMx", "n");
    int missed = 0;
    using signals::NoiseKind;
    for (const char* group : { "steady", "breathing" })
    {
        if (! wanted (group))
            continue;
        const bool steady = std::strcmp (group, "steady") == 0;
        for (auto kind : steady ? std::vector<NoiseKind> (std::begin (signals::steadyNoises), std::end (signals::steadyNoises))
                                : std::vector<NoiseKind> (std::begin (signals::breathingNoises), std::end (signals::breathingNoises)))
            for (double snr : { 0.0, 5.0, 10.0 })
                missed += ! row (signals::nameOf (kind), "speech", snr, speechOver (demo, kind, snr), steady);
    }
    if (wanted ("music"))
        for (auto kind : { NoiseKind::white, NoiseKind::fan })
            for (double snr : { 0.0, 5.0 })
                missed += ! row (signals::nameOf (kind), "music", snr, musicOver (kind, snr), true);
    std::printf ("%d rows missed a target\n", missed);

    if (cost)
    {
        const auto noise = signals::makeNoise (NoiseKind::pink, (int) (12.0 * sampleRate), sampleRate, 7u);
        double offCost = 1e9, onCost = 1e9;
        // Alternating, and the best of many runs each: the machine's other load only ever
        // adds time.
        for (int round = 0; round < 6; ++round)
        {
            const bool onFirst = (round & 1) != 0;
            (onFirst ? onCost : offCost) = std::min (onFirst ? onCost : offCost, costOf (onFirst, noise));
            (onFirst ? offCost : onCost) = std::min (onFirst ? offCost : onCost, costOf (! onFirst, noise));
        }
        std::printf ("\ncost, every stage on, stereo 48 kHz, 512-sample blocks: off %.2f ms, on %.2f ms per second "
                     "of audio (%+.1f %%; best of 30 runs of 10 s each)\n",
                     1000.0 * offCost, 1000.0 * onCost, 100.0 * (onCost / offCost - 1.0));
    }
    return 0;
}
