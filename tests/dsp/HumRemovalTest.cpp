#include <gtest/gtest.h>

#include "dsp/FrameEngine.h"
#include "dsp/SpectralEngine.h"
#include "dsp/ToneKernel.h"
#include "signals/HumSignals.h"
#include "signals/MusicSignals.h"
#include "signals/NoiseSignals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

// Hum removal on one engine, with the noise reduction off and no profile: hum at 50 and
// 60 Hz goes, its harmonics with it; what is not hum (bass notes right beside the mains
// frequencies, drums, speech-like glides) passes bit for bit as with the stage off.
namespace
{
constexpr double twoPi = 6.283185307179586;

// The closed-form frame spectrum of a tone against the engine's own analysis.
TEST (HumRemoval, ToneKernelMatchesTheEngineAnalysis)
{
    FrameEngine frames;
    std::vector<float> spectrum ((size_t) FrameEngine::spectrumFloats);
    const double rate = 48000.0;
    for (double hz : { 50.0, 60.013, 999.7, 8.0 })
    {
        const std::complex<double> a = std::polar (0.37, 2.1);
        std::vector<float> x ((size_t) FrameEngine::frameSize);
        for (int n = 0; n < FrameEngine::frameSize; ++n)
            x[(size_t) n] = (float) (std::abs (a) * std::cos (twoPi * hz / rate * n + std::arg (a)));
        frames.reset();
        frames.collect (x.data(), FrameEngine::frameSize);
        frames.analyse (spectrum.data());

        const float v = (float) (hz * FrameEngine::frameSize / rate);
        const int first = std::max (0, (int) std::lround (v) - 4);
        float re[9], im[9], ire[9], iim[9];
        tonekernel::evaluate (v, first, 9, re, im);
        tonekernel::evaluate (-v, first, 9, ire, iim);
        for (int b = 0; b < 9; ++b)
        {
            const std::complex<double> model = a / 2.0 * std::complex<double> (re[b], im[b])
                                               + std::conj (a) / 2.0 * std::complex<double> (ire[b], iim[b]);
            const std::complex<double> actual (spectrum[(size_t) (2 * (first + b))], spectrum[(size_t) (2 * (first + b) + 1)]);
            EXPECT_LT (std::abs (actual - model), 1.0e-4 * 0.37 * 1024.0) << hz << " Hz, bin " << first + b;
        }
    }
}

struct Rendered
{
    std::vector<float> out; // aligned with the input
    bool locked = false;
    float lockedHz = 0.0f;
};

Rendered render (const std::vector<float>& input, double rate, bool hum, bool delta = false)
{
    SpectralEngine engine;
    engine.prepare (rate);
    engine.humRemoval.store (hum);
    engine.deltaEnabled.store (delta);
    const int latency = SpectralEngine::latencySamples;
    const int total = (int) input.size();
    Rendered r;
    r.out.assign ((size_t) (total + latency), 0.0f);
    std::copy (input.begin(), input.end(), r.out.begin());
    constexpr int block = 480; // not a divisor of the hop
    for (int pos = 0; pos < total + latency; pos += block)
    {
        juce::AudioBuffer<float> view (std::vector<float*> { r.out.data() + pos }.data(), 1, std::min (block, total + latency - pos));
        engine.process (view, 0.0f);
    }
    r.out.erase (r.out.begin(), r.out.begin() + latency);
    if (const auto* t = engine.hum().lockedTracker())
    {
        r.locked = true;
        r.lockedHz = t->fundamentalHz();
    }
    return r;
}

// |amplitude| of x at harmonic h of the hum over [from, to).
double harmonicLevel (const std::vector<float>& x, const signals::Hum& hum, int h, int from, int to)
{
    std::complex<double> sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) x[(size_t) i] * std::polar (1.0, -(h * hum.phase[(size_t) i] + hum.phases[(size_t) (h - 1)]));
    return 2.0 * std::abs (sum) / (to - from);
}

double downDb (const std::vector<float>& in, const std::vector<float>& out, const signals::Hum& hum, int h, int from, int to)
{
    return 20.0 * std::log10 (harmonicLevel (in, hum, h, from, to) / std::max (harmonicLevel (out, hum, h, from, to), 1e-12));
}

struct HumCase
{
    double rate, mainsHz, driftHz;
};

// Hum with hiss 10 dB below it: after 3.5 s the fundamental is 30 dB down, every harmonic to
// 1 kHz 20 dB down, at the rates the stage meets, and off its nominal frequency.
TEST (HumRemoval, RemovesHumAndItsHarmonics)
{
    const HumCase cases[] = { { 48000.0, 50.0, 0.03 }, { 48000.0, 60.0, 0.03 }, { 44100.0, 50.0, 0.03 },
                              { 48000.0, 50.3, 0.02 }, { 8000.0, 60.0, 0.03 } };
    for (const auto& c : cases)
    {
        signals::HumSettings hs;
        hs.sampleRate = c.rate;
        hs.seconds = 5.0;
        hs.mainsHz = c.mainsHz;
        hs.driftHz = c.driftHz;
        hs.rms = 0.1f;
        const auto hum = signals::makeHum (hs);
        const int n = (int) hum.samples.size();
        const auto hiss = signals::makeNoise (signals::NoiseKind::white, n, c.rate, 3u);
        std::vector<float> input ((size_t) n);
        for (int i = 0; i < n; ++i)
            input[(size_t) i] = hum.samples[(size_t) i] + 0.0316f * hiss[(size_t) i];

        const auto r = render (input, c.rate, true);
        SCOPED_TRACE (testing::Message() << c.mainsHz << " Hz hum at " << c.rate << " Hz");
        ASSERT_TRUE (r.locked);
        EXPECT_NEAR (r.lockedHz, c.mainsHz, 0.1);
        const int from = (int) (3.5 * c.rate), to = n;
        EXPECT_GE (downDb (input, r.out, hum, 1, from, to), 30.0);
        for (int h = 2; h <= (int) hum.amplitudes.size() && h * c.mainsHz <= 1000.0; ++h)
            EXPECT_GE (downDb (input, r.out, hum, h, from, to), 20.0) << "harmonic " << h;
    }
}

// Material that is not hum never locks, so the output is exactly the output with the stage
// off: bass notes at 49, 55 and 58 Hz held for 3 s with chords and drums, and a voice-like
// tone gliding through the hum's harmonics.
TEST (HumRemoval, LeavesWhatIsNotHumUntouched)
{
    signals::MusicSettings ms;
    ms.seconds = 7.0;
    ms.bassHz = { 49.0, 55.0, 58.0 };
    const auto music = signals::makeMusic (ms);

    std::vector<float> glide ((size_t) (4.0 * 48000.0));
    double phase = 0.0;
    for (size_t i = 0; i < glide.size(); ++i)
    {
        const double t = (double) i / 48000.0;
        phase += twoPi * (110.0 + 30.0 * std::sin (twoPi * 0.3 * t)) / 48000.0;
        for (int h = 1; h <= 8; ++h)
            glide[i] += (float) (0.05 * std::sin (h * phase) / h);
    }

    const std::vector<float>* inputs[] = { &music, &glide };
    for (const auto* input : inputs)
    {
        const auto on = render (*input, 48000.0, true);
        const auto off = render (*input, 48000.0, false);
        EXPECT_FALSE (on.locked);
        EXPECT_TRUE (on.out == off.out);
    }
}

// Above 60 kHz the bins no longer resolve the harmonics of 50 Hz: the stage leaves hum alone
// there rather than lock onto a wrong frequency, and the output is as with the stage off.
TEST (HumRemoval, PassiveAboveSixtyKilohertz)
{
    for (double rate : { 88200.0, 192000.0 })
    {
        signals::HumSettings hs;
        hs.sampleRate = rate;
        hs.seconds = 3.0;
        hs.rms = 0.1f;
        const auto hum = signals::makeHum (hs);
        EXPECT_TRUE (render (hum.samples, rate, true).out == render (hum.samples, rate, false).out) << rate;
    }
}

// DELTA with hum removal on plays what was removed: the hum.
TEST (HumRemoval, DeltaPlaysTheHum)
{
    signals::HumSettings hs;
    hs.seconds = 4.0;
    hs.rms = 0.1f;
    const auto hum = signals::makeHum (hs);
    const auto r = render (hum.samples, 48000.0, true, true);
    const int from = 3 * 48000, to = 4 * 48000;
    EXPECT_NEAR (harmonicLevel (r.out, hum, 1, from, to) / harmonicLevel (hum.samples, hum, 1, from, to), 1.0, 0.05);
}

} // namespace
