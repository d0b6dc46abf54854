// Measures what the artifact guard does to the noise reduction: the demo's voice over white,
// pink and fan-like noise at 0, 5 and 10 dB SNR, each render learning from a noise-only
// lead-in first; the figures of docs/artifact-guard.md, guard off and on.
//
//   qv3-guard-bench [--no-cost]
//
// Residual spread: on the noise-only passage after the learning pass, the output's STFT
// (2048-sample Hann, hop 512); each bin from 200 Hz to 8 kHz divided by its mean power over
// the passage; the values pooled in dB; spread = 99.9th percentile - median.
// Attenuation: input power over output power on that passage. SI-SDR improvement: on the
// voiced passages against the clean voice, output minus input. Onsets: the output level of
// the first 20 ms after each syllable onset (where the clean voice's 5 ms level rises
// through -30 dB of its loudest), guard on minus off, mean and largest; and the same for the
// voice's share of that output (its projection on the clean voice), which leaves out the
// noise the guard removes besides. Cost: the whole processor with every stage on, time per
// second of stereo audio (the best of 30 runs, alternating), guard on against off.

#include "plugin/PluginProcessor.h"
#include "signals/DemoMaterial.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int block = 512;
constexpr int latency = BrevaneAudioProcessor::latencySamples;
constexpr double learnSeconds = 9.0;       // noise alone, the learning pass takes 8 s of it
// The noise-only passage, in the mix: from 8 s, when the smoothed SNR (2 s) has settled
// from its start value and the floors with it, to where the voice begins.
constexpr double passageStart = 8.0;
constexpr double voiceStartSeconds = 14.0;
constexpr double mixSeconds = 29.0;

enum class Noise { white, pink, fan };
const char* nameOf (Noise n) { return n == Noise::white ? "white" : n == Noise::pink ? "pink" : "fan"; }

// Unit-variance noise of the given colour, `length` samples from a fixed seed.
std::vector<float> makeNoise (Noise kind, int length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist (0.0f, 1.0f);
    std::vector<float> x ((size_t) length);
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, low = 0, low2 = 0;
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < length; ++i)
    {
        const float w = dist (rng);
        float v = w;
        if (kind != Noise::white)
        {
            // Pink: sum of one-pole sections with staggered corners.
            b0 = 0.99886f * b0 + w * 0.0555179f;
            b1 = 0.99332f * b1 + w * 0.0750759f;
            b2 = 0.96900f * b2 + w * 0.1538520f;
            b3 = 0.86650f * b3 + w * 0.3104856f;
            b4 = 0.55000f * b4 + w * 0.5329522f;
            b5 = -0.7616f * b5 - w * 0.0168980f;
            v = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362f;
            b6 = w * 0.115926f;
        }
        if (kind == Noise::fan)
        {
            // Air rush: white through two one-pole low-passes near 1.5 kHz, over the pink
            // floor; blade-pass tones at 96 Hz and harmonics and a motor whine at 1.31 kHz.
            low += 0.18f * (w - low);
            low2 += 0.18f * (low - low2);
            const double t = i / sampleRate;
            v = 0.25f * v + 2.5f * low2
                + (float) (0.9 * std::sin (twoPi * 96.0 * t) + 0.5 * std::sin (twoPi * 192.0 * t + 1.0)
                           + 0.3 * std::sin (twoPi * 288.0 * t + 2.0) + 0.12 * std::sin (twoPi * 1310.0 * t));
        }
        x[(size_t) i] = v;
    }
    double p = 0.0;
    for (float v : x)
        p += (double) v * v;
    const float scale = (float) (1.0 / std::sqrt (p / length));
    for (auto& v : x)
        v *= scale;
    return x;
}

void setPlain (juce::AudioProcessor& p, const juce::ParameterID& id, float value)
{
    auto* param = dynamic_cast<BrevaneAudioProcessor&> (p).parameters.getParameter (id.getParamID());
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Renders `input` (mono) through a fresh processor: learning on the first `learnSamples`,
// then the rest with the given settings. Returns the output aligned with the input.
std::vector<float> render (const std::vector<float>& input, int learnSamples, bool guard, bool everyStage)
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
    if (everyStage)
    {
        setPlain (p, ParameterIDs::resoEnabled, 1);
        setPlain (p, ParameterIDs::resoAmount, 0.8f);
        setPlain (p, ParameterIDs::eq1En, 1);
        setPlain (p, ParameterIDs::eq2En, 1);
        setPlain (p, ParameterIDs::eq2Gain, 3);
        setPlain (p, ParameterIDs::eq3En, 1);
        setPlain (p, ParameterIDs::eq4En, 1);
    }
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

// 99.9th percentile minus median of the per-bin normalised STFT power, in dB, 200 Hz..8 kHz.
double residualSpread (const float* x, int length)
{
    constexpr int n = 2048, hop = 512;
    juce::dsp::FFT fft (11);
    std::vector<float> window ((size_t) n), frame ((size_t) (2 * n));
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) n);
    const int firstBin = (int) std::ceil (200.0 * n / sampleRate), lastBin = (int) std::floor (8000.0 * n / sampleRate);
    const int bins = lastBin - firstBin + 1;
    std::vector<std::vector<double>> power;
    for (int start = 0; start + n <= length; start += hop)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < n; ++i)
            frame[(size_t) i] = x[start + i] * window[(size_t) i];
        fft.performFrequencyOnlyForwardTransform (frame.data());
        std::vector<double> row ((size_t) bins);
        for (int k = 0; k < bins; ++k)
            row[(size_t) k] = (double) frame[(size_t) (firstBin + k)] * frame[(size_t) (firstBin + k)];
        power.push_back (std::move (row));
    }
    std::vector<double> pooled;
    for (int k = 0; k < bins; ++k)
    {
        double mean = 0.0;
        for (const auto& row : power)
            mean += row[(size_t) k];
        mean /= (double) power.size();
        for (const auto& row : power)
            pooled.push_back (10.0 * std::log10 (std::max (row[(size_t) k] / std::max (mean, 1e-30), 1e-30)));
    }
    const auto at = [&pooled] (double q) {
        const auto i = (size_t) std::llround (q * (double) (pooled.size() - 1));
        std::nth_element (pooled.begin(), pooled.begin() + (long) i, pooled.end());
        return pooled[i];
    };
    const double median = at (0.5);
    return at (0.999) - median;
}

double power (const float* x, int length)
{
    double p = 0.0;
    for (int i = 0; i < length; ++i)
        p += (double) x[i] * x[i];
    return p / std::max (length, 1);
}

double db (double ratio) { return 10.0 * std::log10 (std::max (ratio, 1e-30)); }

double siSdr (const std::vector<float>& estimate, const std::vector<float>& reference,
              const std::vector<juce::Range<int>>& regions)
{
    double es = 0.0, ss = 0.0;
    for (const auto& r : regions)
        for (int i = r.getStart(); i < r.getEnd(); ++i)
        {
            es += (double) estimate[(size_t) i] * reference[(size_t) i];
            ss += (double) reference[(size_t) i] * reference[(size_t) i];
        }
    const double a = es / std::max (ss, 1e-30);
    double target = 0.0, error = 0.0;
    for (const auto& r : regions)
        for (int i = r.getStart(); i < r.getEnd(); ++i)
        {
            const double t = a * reference[(size_t) i];
            const double e = estimate[(size_t) i] - t;
            target += t * t;
            error += e * e;
        }
    return db (target / std::max (error, 1e-30));
}

// Syllable onsets of the clean voice: where its 5 ms RMS rises through 30 dB below its
// loudest after at least two windows below.
std::vector<int> findOnsets (const std::vector<float>& voice)
{
    constexpr int w = 240;
    std::vector<double> level;
    for (int i = 0; i + w <= (int) voice.size(); i += w)
        level.push_back (power (voice.data() + i, w));
    const double threshold = *std::max_element (level.begin(), level.end()) * 1e-3;
    std::vector<int> onsets;
    int below = 0;
    for (size_t j = 0; j < level.size(); ++j)
    {
        if (level[j] < threshold)
            ++below;
        else
        {
            if (below >= 2)
                onsets.push_back ((int) j * w);
            below = 0;
        }
    }
    return onsets;
}

struct Figures
{
    double spread = 0, attenuation = 0, siSdrGain = 0;
    std::vector<double> onsetLevels, onsetVoiceLevels;
};

struct Material
{
    std::vector<float> signal; // learning lead-in + mix
    std::vector<float> voice;  // clean voice aligned with the mix part
    int learnSamples = 0;
    std::vector<juce::Range<int>> voiced; // in mix coordinates
    std::vector<int> onsets;              // in mix coordinates
};

Material makeMaterial (const qv3cli::DemoMaterial& demo, Noise kind, double snrDb)
{
    Material m;
    m.learnSamples = (int) (learnSeconds * sampleRate);
    const int mixLength = demo.voice.getNumSamples();
    m.voice.assign (demo.voice.getReadPointer (0), demo.voice.getReadPointer (0) + mixLength);
    m.voiced = demo.voicedRegions;
    m.onsets = findOnsets (m.voice);

    double voicePower = 0.0;
    int count = 0;
    for (const auto& r : m.voiced)
    {
        voicePower += power (m.voice.data() + r.getStart(), r.getLength()) * r.getLength();
        count += r.getLength();
    }
    voicePower /= count;
    const float noiseGain = (float) std::sqrt (voicePower / std::pow (10.0, snrDb / 10.0));

    auto noise = makeNoise (kind, m.learnSamples + mixLength, 1000u + (unsigned) kind);
    m.signal.resize (noise.size());
    for (size_t i = 0; i < noise.size(); ++i)
        m.signal[i] = noiseGain * noise[i]
                      + (i >= (size_t) m.learnSamples ? m.voice[i - (size_t) m.learnSamples] : 0.0f);
    return m;
}

Figures measure (const Material& m, const std::vector<float>& output)
{
    Figures f;
    const int mixStart = m.learnSamples;
    const int from = mixStart + (int) (passageStart * sampleRate);
    const int to = mixStart + (int) (voiceStartSeconds * sampleRate) - 2048;
    f.spread = residualSpread (output.data() + from, to - from);
    f.attenuation = db (power (m.signal.data() + from, to - from) / power (output.data() + from, to - from));

    const std::vector<float> in (m.signal.begin() + mixStart, m.signal.end());
    const std::vector<float> out (output.begin() + mixStart, output.end());
    f.siSdrGain = siSdr (out, m.voice, m.voiced) - siSdr (in, m.voice, m.voiced);

    constexpr int onsetLength = (int) (0.02 * sampleRate);
    for (int onset : m.onsets)
    {
        f.onsetLevels.push_back (db (power (out.data() + onset, onsetLength)));
        double os = 0.0, ss = 0.0;
        for (int i = onset; i < onset + onsetLength; ++i)
        {
            os += (double) out[(size_t) i] * m.voice[(size_t) i];
            ss += (double) m.voice[(size_t) i] * m.voice[(size_t) i];
        }
        const double a = os / std::max (ss, 1e-30);
        f.onsetVoiceLevels.push_back (db (a * a * ss / onsetLength));
    }
    return f;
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
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--no-cost") == 0)
            cost = false;
    }

    qv3cli::DemoSettings settings;
    settings.sampleRate = sampleRate;
    settings.seconds = mixSeconds;
    settings.leadInSeconds = voiceStartSeconds - 0.25; // the first word starts 0.25 s after it
    const auto demo = qv3cli::generateDemoMaterial (settings);

    std::printf ("%-6s %4s | %6s %6s %6s | %6s %6s | %6s %6s | %7s %7s | %7s %7s | %s\n", "noise", "SNR", "sprIn",
                 "sprOff", "sprOn", "attOff", "attOn", "sdrOff", "sdrOn", "onsMean", "onsMax", "vceMean", "vceMax",
                 "onsets");
    std::printf ("%-6s %4s | %6s %6s %6s | %6s %6s | %6s %6s | %7s %7s | %7s %7s |\n", "", "dB", "dB", "dB", "dB",
                 "dB", "dB", "dB", "dB", "dB", "|dB|", "dB", "|dB|");
    for (auto kind : { Noise::white, Noise::pink, Noise::fan })
        for (double snr : { 0.0, 5.0, 10.0 })
        {
            const auto m = makeMaterial (demo, kind, snr);
            const auto off = measure (m, render (m.signal, m.learnSamples, false, false));
            const auto on = measure (m, render (m.signal, m.learnSamples, true, false));

            const int from = m.learnSamples + (int) (passageStart * sampleRate);
            const int to = m.learnSamples + (int) (voiceStartSeconds * sampleRate) - 2048;
            const double inputSpread = residualSpread (m.signal.data() + from, to - from);

            double meanDiff = 0.0, worst = 0.0;
            for (size_t i = 0; i < on.onsetLevels.size(); ++i)
            {
                const double d = on.onsetLevels[i] - off.onsetLevels[i];
                meanDiff += d;
                worst = std::max (worst, std::abs (d));
            }
            meanDiff /= std::max<size_t> (1, on.onsetLevels.size());
            double voiceMean = 0.0, voiceWorst = 0.0;
            for (size_t i = 0; i < on.onsetVoiceLevels.size(); ++i)
            {
                const double d = on.onsetVoiceLevels[i] - off.onsetVoiceLevels[i];
                voiceMean += d;
                voiceWorst = std::max (voiceWorst, std::abs (d));
            }
            voiceMean /= std::max<size_t> (1, on.onsetVoiceLevels.size());

            std::printf ("%-6s %4.0f | %6.1f %6.1f %6.1f | %6.1f %6.1f | %6.2f %6.2f | %+7.2f %7.2f | %+7.2f %7.2f | %zu\n", nameOf (kind),
                         snr, inputSpread, off.spread, on.spread, off.attenuation, on.attenuation, off.siSdrGain,
                         on.siSdrGain, meanDiff, worst, voiceMean, voiceWorst, on.onsetLevels.size());
            std::fflush (stdout);
        }

    if (cost)
    {
        const auto noise = makeNoise (Noise::pink, (int) (12.0 * sampleRate), 7u);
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
