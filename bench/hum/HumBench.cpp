// Measures hum removal (docs/hum-removal.md): the demo's voice over generated mains hum at 50
// and 60 Hz (18 harmonics, the odd ones stronger, drifting by a few hundredths of a hertz)
// with white hiss 10 dB below the hum, at 0 and 10 dB SNR; music with bass notes at 49, 55
// and 58 Hz and no hum; and how soon the removal locks on. Beside the stage, the same figures
// for a comb of second-order notches steered by the hum's true fundamental (an oracle: the
// best such a comb can do), placed ahead of the processor.
//
//   qv3-hum-bench
//
// Harmonic levels are coherent projections onto the generated harmonic itself (its own
// drifting phase) over a noise-only passage of 2 s: what is left at the hum's exact frequency.
// SI-SDR on the voiced passages against the clean voice; improvement = output minus input.
// With the noise reduction on, each render learns its profile from 8 s of the lead-in first
// (from 3 s, once the hum removal has locked), with its own settings.

#include "plugin/PluginProcessor.h"
#include "signals/DemoMaterial.h"
#include "signals/HumSignals.h"
#include "signals/MusicSignals.h"
#include "signals/NoiseSignals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int latency = BrevaneAudioProcessor::latencySamples;
constexpr double twoPi = 6.283185307179586;

constexpr double leadInSeconds = 14.0; // noise only; the voice follows
constexpr double totalSeconds = 34.0;
constexpr double learnStartSeconds = 3.0;
constexpr double passageStart = 11.5, passageEnd = 13.5; // noise only, after learning

enum class Removal { none, stage, notchComb };
const char* nameOf (Removal r) { return r == Removal::none ? "off" : r == Removal::stage ? "stage" : "notch comb"; }

void setPlain (BrevaneAudioProcessor& p, const juce::ParameterID& id, float value)
{
    auto* param = p.parameters.getParameter (id.getParamID());
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// A comb of second-order notches at each harmonic up to 1 kHz of a fundamental given per
// sample, each about 1 Hz wide, coefficients refreshed every 32 samples.
std::vector<float> notchComb (const std::vector<float>& x, const std::vector<double>& phase)
{
    struct Notch { double x1 = 0, x2 = 0, y1 = 0, y2 = 0; };
    std::vector<float> y (x);
    const int n = (int) x.size();
    const double r = 1.0 - juce::MathConstants<double>::pi * 1.0 / rate; // 1 Hz bandwidth
    std::vector<Notch> notches (40);
    std::vector<double> c (40, 0.0);
    for (int i = 0; i < n; ++i)
    {
        if (i % 32 == 0)
        {
            const double f = (phase[(size_t) std::min (i + 1, n - 1)] - phase[(size_t) i]) * rate / twoPi;
            for (int h = 1; h <= 40; ++h)
                c[(size_t) (h - 1)] = h * f <= 1000.0 ? std::cos (twoPi * h * f / rate) : 2.0;
        }
        double v = x[(size_t) i];
        for (int h = 0; h < 40; ++h)
        {
            if (c[(size_t) h] > 1.5)
                break;
            auto& s = notches[(size_t) h];
            const double out = v - 2.0 * c[(size_t) h] * s.x1 + s.x2 + 2.0 * r * c[(size_t) h] * s.y1 - r * r * s.y2;
            s.x2 = s.x1; s.x1 = v; s.y2 = s.y1; s.y1 = out;
            v = out;
        }
        y[(size_t) i] = (float) v;
    }
    return y;
}

struct RenderSettings
{
    bool noiseReduction = false;
    bool humRemoval = false;
    bool delta = false;
};

struct Rendered
{
    std::vector<float> out;
    bool everLocked = false;
};

// Renders mono `input` through a fresh processor; with the noise reduction on, the profile
// is learned from the 8 s from learnStartSeconds. The output is aligned with the input.
Rendered render (const std::vector<float>& input, const RenderSettings& s)
{
    BrevaneAudioProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    p.setBusesLayout (layout);
    p.setNonRealtime (true);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
    setPlain (p, ParameterIDs::nrEnabled, s.noiseReduction ? 1.0f : 0.0f);
    setPlain (p, ParameterIDs::tarvishAmount, 1.0f);
    setPlain (p, ParameterIDs::humRemoval, s.humRemoval ? 1.0f : 0.0f);
    p.setDeltaMonitor (s.delta);

    const int total = (int) input.size();
    const int learnStart = (int) (learnStartSeconds * rate) / block * block;
    Rendered r;
    r.out.assign ((size_t) total + latency, 0.0f);
    juce::AudioBuffer<float> buffer (1, block);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < total + latency; pos += block)
    {
        if (s.noiseReduction && pos == learnStart)
            p.startLearning();
        const int n = std::min (block, total + latency - pos);
        buffer.setSize (1, n, false, false, true);
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, pos + i < total ? input[(size_t) (pos + i)] : 0.0f);
        p.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, r.out.begin() + pos);
        r.everLocked = r.everLocked || p.leftEngine.hum().isLocked();
    }
    r.out.erase (r.out.begin(), r.out.begin() + latency);
    r.out.resize ((size_t) total);
    return r;
}

double db (double ratio) { return 10.0 * std::log10 (std::max (ratio, 1e-30)); }

double siSdr (const std::vector<float>& estimate, const std::vector<float>& reference, const std::vector<juce::Range<int>>& regions)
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

// |amplitude| of x at harmonic h of the hum, over [from, to) samples.
double harmonicLevel (const std::vector<float>& x, const signals::Hum& hum, int h, int from, int to)
{
    std::complex<double> sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * std::polar (1.0, -(h * hum.phase[(size_t) i] + hum.phases[(size_t) (h - 1)]));
    return 2.0 * std::abs (sum) / std::max (1, to - from);
}

// |amplitude| of x at a fixed frequency over [from, to).
double toneLevel (const std::vector<float>& x, double hz, int from, int to)
{
    std::complex<double> sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * std::polar (1.0, -twoPi * hz * i / rate);
    return 2.0 * std::abs (sum) / std::max (1, to - from);
}

struct HumDown
{
    double fundamental = 0.0, worstTo1k = 1e9;
    int worstHarmonic = 0;
};

HumDown humDown (const std::vector<float>& in, const std::vector<float>& out, const signals::Hum& hum, int from, int to)
{
    HumDown d;
    const double f = (hum.phase[1] - hum.phase[0]) * rate / twoPi;
    for (int h = 1; h <= (int) hum.amplitudes.size() && h * f <= 1000.5; ++h)
    {
        const double down = 2.0 * db (harmonicLevel (in, hum, h, from, to) / std::max (harmonicLevel (out, hum, h, from, to), 1e-12));
        if (h == 1)
            d.fundamental = down;
        if (down < d.worstTo1k)
        {
            d.worstTo1k = down;
            d.worstHarmonic = h;
        }
    }
    return d;
}

struct VoiceMaterial
{
    std::vector<float> voice;
    std::vector<juce::Range<int>> voiced;
};

VoiceMaterial voiceMaterial()
{
    qv3cli::DemoSettings settings;
    settings.sampleRate = rate;
    settings.seconds = totalSeconds;
    settings.leadInSeconds = leadInSeconds;
    const auto demo = qv3cli::generateDemoMaterial (settings);
    VoiceMaterial m;
    m.voice.assign (demo.voice.getReadPointer (0), demo.voice.getReadPointer (0) + demo.voice.getNumSamples());
    m.voiced = demo.voicedRegions;
    return m;
}

double regionPower (const std::vector<float>& x, const std::vector<juce::Range<int>>& regions)
{
    double p = 0.0;
    long count = 0;
    for (const auto& r : regions)
        for (int i = r.getStart(); i < r.getEnd(); ++i, ++count)
            p += (double) x[(size_t) i] * x[(size_t) i];
    return p / std::max (count, 1L);
}

// Hum with hiss 10 dB below it, scaled to `snrDb` below the voice on its voiced passages.
std::vector<float> humAndHiss (const signals::Hum& hum, double voicePower, float snrDb, unsigned seed)
{
    const auto hiss = signals::makeNoise (signals::NoiseKind::white, (int) hum.samples.size(), rate, seed);
    std::vector<float> noise (hum.samples.size());
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = hum.samples[i] + 0.31623f * hiss[i];
    const double scale = std::sqrt (voicePower / std::pow (10.0, snrDb / 10.0) / 1.1);
    for (auto& v : noise)
        v = (float) (v * scale);
    return noise;
}

signals::Hum scaledHum (signals::Hum hum, double scale)
{
    for (auto& v : hum.samples)
        v = (float) (v * scale);
    for (auto& a : hum.amplitudes)
        a *= scale;
    return hum;
}

void voiceTables()
{
    const auto m = voiceMaterial();
    const int n = (int) m.voice.size();
    const double voicePower = regionPower (m.voice, m.voiced);
    const int from = (int) (passageStart * rate), to = (int) (passageEnd * rate);

    std::printf ("\nSpeech over hum with hiss 10 dB below it (SI-SDR improvement on the words; harmonic levels on 2 s of noise only)\n\n");
    std::printf ("| mains | SNR | noise reduction | hum removal | SI-SDR improvement | vs removal off | fundamental down | worst harmonic to 1 kHz down |\n");
    std::printf ("|---|---|---|---|---|---|---|---|\n");
    const bool quick = std::getenv ("QV3_HUM_BENCH_QUICK") != nullptr; // 50 Hz rows only, while tuning
    for (double mains : { 50.0, 60.0 })
        for (float snr : { 0.0f, 10.0f })
        {
            if (quick && mains > 55.0)
                continue;
            signals::HumSettings hs;
            hs.sampleRate = rate;
            hs.seconds = totalSeconds;
            hs.mainsHz = mains;
            hs.seed = mains > 55.0 ? 7u : 3u;
            const auto rawHum = signals::makeHum (hs);
            const double scale = std::sqrt (voicePower / std::pow (10.0, snr / 10.0) / 1.1);
            const auto noise = humAndHiss (rawHum, voicePower, snr, 11u);
            const auto hum = scaledHum (rawHum, scale);
            std::vector<float> mix ((size_t) n);
            for (int i = 0; i < n; ++i)
                mix[(size_t) i] = m.voice[(size_t) i] + noise[(size_t) i];
            const double inputSdr = siSdr (mix, m.voice, m.voiced);

            for (bool nr : { true, false })
            {
                double offSdr = 0.0;
                for (auto removal : { Removal::none, Removal::stage, Removal::notchComb })
                {
                    const auto input = removal == Removal::notchComb ? notchComb (mix, hum.phase) : mix;
                    const auto r = render (input, { nr, removal == Removal::stage, false });
                    const double sdr = siSdr (r.out, m.voice, m.voiced) - inputSdr;
                    if (removal == Removal::none)
                        offSdr = sdr;
                    const auto d = humDown (mix, r.out, hum, from, to);
                    std::printf ("| %.0f Hz | %.0f dB | %s | %s | %.2f dB | %+.2f dB | %.1f dB | %.1f dB (h%d) |\n", mains, (double) snr,
                                 nr ? "on" : "off", nameOf (removal), sdr, sdr - offSdr, d.fundamental, d.worstTo1k, d.worstHarmonic);
                    std::fflush (stdout);
                }
            }
        }
}

// Music with no hum: SI-SDR of each render against the clean music (over hiss 30 dB below
// it), and each bass note's level, hum removal on against off.
void musicTable()
{
    std::printf ("\nNo hum: music with bass notes at 49, 55 and 58 Hz (3 s each) over hiss 30 dB below, noise reduction off\n\n");
    std::printf ("| material | hum removal | SI-SDR vs removal off | worst bass note change | locked at any time |\n");
    std::printf ("|---|---|---|---|---|\n");

    signals::MusicSettings ms;
    ms.sampleRate = rate;
    ms.seconds = 30.0;
    ms.bassHz = { 49.0, 55.0, 58.0 };
    const auto music = signals::makeMusic (ms);
    const auto notes = signals::bassNotesHz (ms);
    const int n = (int) music.size();
    const auto hiss = signals::makeNoise (signals::NoiseKind::white, n, rate, 5u);
    std::vector<float> mix ((size_t) n);
    for (int i = 0; i < n; ++i)
        mix[(size_t) i] = music[(size_t) i] + 0.1f * 0.031623f * hiss[(size_t) i];
    const std::vector<juce::Range<int>> whole { { 0, n } };

    const auto off = render (mix, { false, false, false });
    const double offSdr = siSdr (off.out, music, whole);
    const int chord = (int) (ms.chordSeconds * rate);
    for (auto removal : { Removal::stage, Removal::notchComb })
    {
        // The comb is steered at 50 Hz exactly: it would be on for want of a detector.
        std::vector<double> phase ((size_t) n);
        for (int i = 0; i < n; ++i)
            phase[(size_t) i] = twoPi * 50.0 * i / rate;
        const auto input = removal == Removal::notchComb ? notchComb (mix, phase) : mix;
        const auto r = render (input, { false, removal == Removal::stage, false });
        double worst = 0.0;
        for (size_t c = 0; c < notes.size(); ++c)
        {
            const int from = (int) c * chord + (int) (0.2 * rate), to = std::min (n, (int) (c + 1) * chord - (int) (0.1 * rate));
            if (to <= from)
                continue;
            const double change = 2.0 * db (toneLevel (r.out, notes[c], from, to) / toneLevel (off.out, notes[c], from, to));
            if (std::abs (change) > std::abs (worst))
                worst = change;
        }
        std::printf ("| music, bass 49/55/58 Hz | %s | %+.2f dB | %+.2f dB | %s |\n", nameOf (removal), siSdr (r.out, music, whole) - offSdr,
                     worst, removal == Removal::stage ? (r.everLocked ? "yes" : "no") : "-");
        std::fflush (stdout);
    }

    // The voice alone over hiss.
    const auto m = voiceMaterial();
    const auto vh = signals::makeNoise (signals::NoiseKind::white, (int) m.voice.size(), rate, 9u);
    std::vector<float> vmix (m.voice.size());
    for (size_t i = 0; i < vmix.size(); ++i)
        vmix[i] = m.voice[i] + 0.003f * vh[i];
    const auto voff = render (vmix, { false, false, false });
    const auto von = render (vmix, { false, true, false });
    std::printf ("| speech | stage | %+.2f dB | - | %s |\n", siSdr (von.out, m.voice, m.voiced) - siSdr (voff.out, m.voice, m.voiced),
                 von.everLocked ? "yes" : "no");
}

// From the hum's first sample to the start of the first 0.5 s window from which on every
// window has the fundamental 30 dB down and the hum's harmonics to 1 kHz together 20 dB down
// (single weak harmonics sink into the hiss over so short a window).
void lockingTable()
{
    std::printf ("\nLocking: hum (with hiss 10 dB below) starting at 2 s after hiss alone, noise reduction off\n\n");
    std::printf ("| mains | first hum to full removal | locked after |\n|---|---|---|\n");
    for (double mains : { 50.0, 60.0 })
    {
        signals::HumSettings hs;
        hs.sampleRate = rate;
        hs.seconds = 10.0;
        hs.mainsHz = mains;
        hs.startSeconds = 2.0;
        hs.rms = 0.1f;
        hs.seed = 5u;
        const auto hum = signals::makeHum (hs);
        const int n = (int) hum.samples.size();
        const auto hiss = signals::makeNoise (signals::NoiseKind::white, n, rate, 13u);
        std::vector<float> mix ((size_t) n);
        for (int i = 0; i < n; ++i)
            mix[(size_t) i] = hum.samples[(size_t) i] + 0.031623f * hiss[(size_t) i];
        const auto r = render (mix, { false, true, false });

        const int window = (int) (0.5 * rate), start = (int) (2.0 * rate);
        int fullFrom = -1;
        for (int w = start; w + window <= n; w += window)
        {
            const auto d = humDown (mix, r.out, hum, w, w + window);
            double pin = 0.0, pout = 0.0;
            for (int h = 1; h <= (int) hum.amplitudes.size() && h * mains <= 1000.5; ++h)
            {
                pin += std::pow (harmonicLevel (mix, hum, h, w, w + window), 2.0);
                pout += std::pow (harmonicLevel (r.out, hum, h, w, w + window), 2.0);
            }
            const bool full = d.fundamental >= 30.0 && db (pin / std::max (pout, 1e-30)) >= 20.0;
            if (! full)
                fullFrom = -1;
            else if (fullFrom < 0)
                fullFrom = w;
        }
        if (fullFrom < 0)
            std::printf ("| %.0f Hz | never | - |\n", mains);
        else
            std::printf ("| %.0f Hz | %.1f s | %s |\n", mains, (fullFrom - start) / rate, r.everLocked ? "yes" : "no");
        std::fflush (stdout);
    }
}

// What DELTA plays with hum removal on and the noise reduction off: the hum, with what the
// hum's level gives away.
void deltaLine()
{
    signals::HumSettings hs;
    hs.sampleRate = rate;
    hs.seconds = 8.0;
    hs.rms = 0.1f;
    const auto hum = signals::makeHum (hs);
    const auto r = render (hum.samples, { false, true, true });
    const int from = (int) (5.0 * rate), to = (int) (7.0 * rate);
    std::printf ("\nDELTA with hum removal on (noise reduction off), hum alone: the fundamental plays at %.1f dB of the input's\n",
                 2.0 * db (harmonicLevel (r.out, hum, 1, from, to) / harmonicLevel (hum.samples, hum, 1, from, to)));
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI init;
    if (std::getenv ("QV3_HUM_BENCH_SKIP_VOICE") == nullptr)
        voiceTables();
    if (std::getenv ("QV3_HUM_BENCH_QUICK") != nullptr)
        return 0;
    musicTable();
    lockingTable();
    deltaLine();
    return 0;
}
