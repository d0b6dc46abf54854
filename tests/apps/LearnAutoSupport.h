#pragma once

#include "signals/DemoMaterial.h"
#include "analysis/Measurements.h"
#include "render/ParameterSettings.h"
#include "qv3/QuietPassages.h"
#include "render/Render.h"

#include <gtest/gtest.h>

#include <random>

// Material and profiles for the tests of learning from a file's own pauses.
namespace learnauto
{
constexpr double rate = 48000.0;

// The demo's voice with pauses of 0.2 to 1.5 s between words, starting at once (no lead-in).
inline qv3cli::DemoMaterial pausedVoice (double seconds)
{
    qv3cli::DemoSettings s;
    s.seconds = seconds;
    s.leadInSeconds = 0.0;
    s.firstWordSeconds = 0.0;
    s.pauseMinSeconds = 0.2;
    s.pauseMaxSeconds = 1.5;
    return qv3cli::generateDemoMaterial (s);
}

// The voice (channel 0) over the noise, the voice's power in its words snrDb above the noise's.
inline juce::AudioBuffer<float> mixAt (const qv3cli::DemoMaterial& voice, const juce::AudioBuffer<float>& noise, double snrDb)
{
    const double voicePower = qv3cli::meanPower (voice.voice, voice.voicedRegions);
    const double noisePower = qv3cli::meanPower (noise, juce::Range<int> (0, noise.getNumSamples()));
    const auto gain = (float) std::sqrt (noisePower / voicePower * std::pow (10.0, snrDb / 10.0));
    juce::AudioBuffer<float> mix (1, noise.getNumSamples());
    mix.copyFrom (0, 0, voice.voice, 0, 0, mix.getNumSamples());
    mix.applyGain (gain);
    mix.addFrom (0, 0, noise, 0, 0, mix.getNumSamples());
    return mix;
}

// The left profile after a learning pass over the material (mono, 48 kHz, 512-sample blocks).
inline std::vector<float> learnedProfile (const juce::AudioBuffer<float>& material)
{
    qv3cli::ProcessorInstance instance;
    qv3cli::prepareProcessor (*instance, 1, rate, 512);
    juce::StringArray warnings;
    const auto st = qv3cli::learnNoiseProfile (*instance, material.getNumSamples(), qv3cli::bufferReader (material), 512, warnings);
    EXPECT_TRUE (st.ok()) << st.message;
    return instance->leftEngine.noiseProfile();
}

// |a - b| in dB per bin between loHz and hiHz, at a fraction of their ascending order
// (0.5: the median).
inline double profileDifferenceDb (const std::vector<float>& a, const std::vector<float>& b, double loHz, double hiHz,
                                   double fraction, bool signedExcess = false)
{
    std::vector<double> d;
    for (size_t k = 0; k < a.size(); ++k)
    {
        const double hz = (double) k * rate / 2048.0;
        if (hz < loHz || hz > hiHz)
            continue;
        const double db = 20.0 * std::log10 (std::max (a[k], 1e-12f) / std::max (b[k], 1e-12f));
        d.push_back (signedExcess ? db : std::abs (db));
    }
    std::sort (d.begin(), d.end());
    return d[std::min (d.size() - 1, (size_t) (fraction * (double) d.size()))];
}

// Wall-to-wall music-like sound: three voices of harmonic notes that change at different
// times, legato, so that some note always sounds, over a faint noise floor.
inline juce::AudioBuffer<float> musicLike (double seconds, unsigned seed)
{
    const int n = (int) (seconds * rate);
    juce::AudioBuffer<float> b (1, n);
    b.clear();
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    const double scale[] = { 0, 2, 4, 5, 7, 9, 11, 12, 14, 16 };
    auto* x = b.getWritePointer (0);
    for (int voice = 0; voice < 3; ++voice)
    {
        int pos = (int) (uni (rng) * 0.2 * rate);
        if (voice == 0)
            pos = 0;
        double phase = 0.0;
        while (pos < n)
        {
            const int length = (int) ((0.25 + 0.5 * uni (rng)) * rate);
            const double f0 = 110.0 * std::pow (2.0, voice + scale[(size_t) (uni (rng) * 10.0)] / 12.0);
            const double amplitude = 0.05 * (0.5 + uni (rng));
            for (int i = 0; i < length && pos + i < n; ++i)
            {
                phase += juce::MathConstants<double>::twoPi * f0 / rate;
                double s = 0.0;
                for (int k = 1; k * f0 < 8000.0; ++k)
                    s += std::sin (k * phase) / k;
                // A gentle swell within the note; notes follow each other without a gap.
                const double env = 0.6 + 0.4 * std::sin (juce::MathConstants<double>::pi * i / length);
                x[pos + i] += (float) (amplitude * env * s);
            }
            pos += length;
        }
    }
    std::mt19937 noiseRng (seed + 1);
    std::normal_distribution<float> floor (0.0f, 3.0e-4f);
    for (int i = 0; i < n; ++i)
        x[i] += floor (noiseRng);
    return b;
}
} // namespace learnauto
