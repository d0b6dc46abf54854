#include <gtest/gtest.h>

#include "dsp/LearningCountdown.h"
#include "dsp/SpectralEngine.h"
#include "support/NoiseSources.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// The artifact guard on one engine: after a learning pass on steady noise, the residual of a
// noise-only passage must not twinkle (isolated bins far above the rest), and the first
// 20 ms of a voice-like onset must come out as loud as without the guard.
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Fan-like noise: pink noise, a low-passed air rush and a few steady tones.
class FanSource
{
public:
    explicit FanSource (unsigned seed) : pink (0.5f, seed), white (1.0f, seed + 1) {}
    float next()
    {
        const double t = (double) n++ / rate;
        low += 0.18f * (white.next() - low);
        low2 += 0.18f * (low - low2);
        const double w = 2.0 * juce::MathConstants<double>::pi;
        return pink.next() + 2.5f * low2
               + (float) (0.9 * std::sin (w * 96.0 * t) + 0.5 * std::sin (w * 192.0 * t + 1.0)
                          + 0.12 * std::sin (w * 1310.0 * t));
    }

private:
    noisefixtures::PinkSource pink;
    noisefixtures::WhiteSource white;
    float low = 0.0f, low2 = 0.0f;
    juce::int64 n = 0;
};

// A vowel-like harmonic tone that starts with a 12 ms raised-cosine attack.
float voiceAt (int i)
{
    const double t = (double) i / rate;
    double v = 0.0;
    for (int h = 1; h <= 20; ++h)
        v += std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * h * t) / h;
    const double attack = std::min (1.0, t / 0.012);
    return (float) (0.5 * v * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * attack)));
}

struct Render
{
    std::vector<float> input, output; // aligned
    int passageStart = 0, passageEnd = 0, onset = 0;
};

// 8.5 s of noise to learn from, 4 s of noise alone, then the voice over the noise; noise
// reduction at full amount.
Render render (const std::function<float()>& noise, float noiseLevel, bool guard, bool delta = false)
{
    SpectralEngine engine;
    engine.prepare (rate);
    engine.artifactGuard.store (guard);
    engine.deltaEnabled.store (delta);

    const int learn = (int) (8.5 * rate), passage = (int) (4.0 * rate), voice = (int) (1.0 * rate);
    const int total = learn + passage + voice;
    std::vector<float> input ((size_t) total);
    for (int i = 0; i < total; ++i)
        input[(size_t) i] = noiseLevel * noise() + (i >= learn + passage ? voiceAt (i - learn - passage) : 0.0f);

    LearningCountdown countdown;
    countdown.start (rate);
    engine.beginLearning();

    Render r;
    r.output.resize ((size_t) total + SpectralEngine::latencySamples);
    juce::AudioBuffer<float> buffer (1, block);
    for (int pos = 0; pos < (int) r.output.size(); pos += block)
    {
        for (int i = 0; i < block; ++i)
            buffer.setSample (0, i, pos + i < total ? input[(size_t) (pos + i)] : 0.0f);
        if (engine.learning.load()
            && countdown.countBlock (engine.blockCountsForLearning (buffer.getReadPointer (0), block), block))
            engine.endLearning();
        engine.process (buffer, engine.learning.load() ? 0.0f : 1.0f);
        std::copy_n (buffer.getReadPointer (0), std::min (block, (int) r.output.size() - pos), r.output.begin() + pos);
    }
    EXPECT_FALSE (engine.learning.load());
    EXPECT_TRUE (engine.profileReady.load());
    r.output.erase (r.output.begin(), r.output.begin() + SpectralEngine::latencySamples);
    r.input = std::move (input);
    r.passageStart = learn + (int) (0.5 * rate);
    r.passageEnd = learn + passage;
    r.onset = learn + passage;
    return r;
}

// 99.9th percentile minus median, in dB, of the STFT power (2048-sample Hann, hop 512) of
// each bin from 200 Hz to 8 kHz divided by that bin's mean over the stretch.
double residualSpread (const float* x, int length)
{
    constexpr int n = 2048, hop = 512;
    juce::dsp::FFT fft (11);
    const int firstBin = (int) std::ceil (200.0 * n / rate), lastBin = (int) (8000.0 * n / rate);
    std::vector<std::vector<double>> power;
    std::vector<float> frame (2 * n);
    for (int start = 0; start + n <= length; start += hop)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < n; ++i)
            frame[(size_t) i] = x[start + i] * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) n));
        fft.performFrequencyOnlyForwardTransform (frame.data());
        power.emplace_back();
        for (int k = firstBin; k <= lastBin; ++k)
            power.back().push_back ((double) frame[(size_t) k] * frame[(size_t) k]);
    }
    std::vector<double> pooled;
    for (size_t k = 0; k < power.front().size(); ++k)
    {
        double mean = 0.0;
        for (const auto& row : power)
            mean += row[k] / (double) power.size();
        for (const auto& row : power)
            pooled.push_back (10.0 * std::log10 (std::max (row[k] / mean, 1e-30)));
    }
    const auto quantile = [&pooled] (double q) {
        auto at = pooled.begin() + (long) std::llround (q * (double) (pooled.size() - 1));
        std::nth_element (pooled.begin(), at, pooled.end());
        return *at;
    };
    const double median = quantile (0.5);
    return quantile (0.999) - median;
}

double levelDb (const std::vector<float>& x, int from, int length)
{
    double p = 0.0;
    for (int i = from; i < from + length; ++i)
        p += (double) x[(size_t) i] * x[(size_t) i];
    return 10.0 * std::log10 (std::max (p / length, 1e-30));
}
} // namespace

TEST (ArtifactGuard, NoiseStopsTwinklingAndOnsetsKeepTheirAttack)
{
    struct Case
    {
        const char* name;
        std::function<float()> noise;
        float level; // the voice's harmonics stand about 10 dB above the noise
    };
    noisefixtures::WhiteSource white (1.0f, 5);
    noisefixtures::PinkSource pink (1.0f, 6);
    FanSource fan (7);
    const Case cases[] = {
        { "white", [&] { return white.next(); }, 0.12f },
        { "pink", [&] { return pink.next(); }, 0.12f },
        { "fan", [&] { return fan.next(); }, 0.08f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The same noise for both renders.
        std::vector<float> noise ((size_t) (14.0 * rate));
        for (auto& v : noise)
            v = c.noise();
        const auto replay = [&noise] { return [&noise, i = (size_t) 0]() mutable { return noise[i++]; }; };

        const auto off = render (replay(), c.level, false);
        const auto on = render (replay(), c.level, true);

        const int length = off.passageEnd - off.passageStart;
        const double spreadOff = residualSpread (off.output.data() + off.passageStart, length);
        const double spreadOn = residualSpread (on.output.data() + on.passageStart, length);
        EXPECT_GT (spreadOff, 16.0) << "the material no longer shows the twinkling";
        EXPECT_LE (spreadOn, 13.0);

        // The guard keeps at least the attenuation of the rule without it.
        EXPECT_LE (levelDb (on.output, on.passageStart, length), levelDb (off.output, off.passageStart, length) + 0.1);

        const int onsetLength = (int) (0.02 * rate);
        // A sounding frame with an onset passes unconfirmed, so the attack comes out as it
        // does without the guard (within a few hundredths of a dB here).
        EXPECT_NEAR (levelDb (on.output, on.onset, onsetLength), levelDb (off.output, off.onset, onsetLength), 0.25);
    }
}

// The delta monitor plays what the guarded rule removes: on the noise-only passage, where
// nothing is relaxed at these levels, the monitor and the cleaned output add up to the
// input, although the guard holds each frame back a hop before reducing it.
TEST (ArtifactGuard, DeltaMonitorPlaysWhatTheGuardedRuleRemoves)
{
    noisefixtures::WhiteSource white (0.12f, 9);
    std::vector<float> noise ((size_t) (14.0 * rate));
    for (auto& v : noise)
        v = white.next();
    const auto replay = [&noise] { return [&noise, i = (size_t) 0]() mutable { return noise[i++]; }; };

    const auto cleaned = render (replay(), 1.0f, true);
    const auto removed = render (replay(), 1.0f, true, true);
    const auto unguarded = render (replay(), 1.0f, false, true);

    double worst = 0.0, differs = 0.0;
    for (size_t i = (size_t) cleaned.passageStart; i < (size_t) cleaned.passageEnd; ++i)
    {
        worst = std::max (worst, (double) std::abs (cleaned.output[i] + removed.output[i] - cleaned.input[i]));
        differs = std::max (differs, (double) std::abs (removed.output[i] - unguarded.output[i]));
    }
    // The transforms' single-precision rounding leaves a few 1e-4 on samples of up to 0.6,
    // with the guard as without it.
    EXPECT_LT (worst, 1e-3);
    EXPECT_GT (differs, 1e-2) << "the monitor must follow the guard";
}
