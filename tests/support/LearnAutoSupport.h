#pragma once

#include "signals/DemoMaterial.h"
#include "analysis/Measurements.h"
#include "render/ParameterSettings.h"
#include "analysis/QuietPassages.h"
#include "render/Render.h"
#include "signals/LegatoTones.h"
#include "signals/NoiseSignals.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>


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

inline juce::AudioBuffer<float> toBuffer (const std::vector<float>& x)
{
    juce::AudioBuffer<float> b (1, (int) x.size());
    juce::FloatVectorOperations::copy (b.getWritePointer (0), x.data(), (int) x.size());
    return b;
}

// A noise of the tables: a steady one of the demo's kinds, or one of the generated noises
// (steady or breathing).
using AnyNoise = std::variant<qv3cli::NoiseKind, signals::NoiseKind>;

inline juce::AudioBuffer<float> makeNoise (AnyNoise kind, int numSamples, float rmsDb, unsigned seed)
{
    if (const auto* steady = std::get_if<qv3cli::NoiseKind> (&kind))
        return qv3cli::generateNoise (*steady, 1, numSamples, rate, rmsDb, seed);
    auto b = toBuffer (signals::makeNoise (std::get<signals::NoiseKind> (kind), numSamples, rate, seed));
    b.applyGain (juce::Decibels::decibelsToGain (rmsDb));
    return b;
}

inline std::string noiseName (AnyNoise kind)
{
    if (const auto* steady = std::get_if<qv3cli::NoiseKind> (&kind))
        return *steady == qv3cli::NoiseKind::humAndHiss ? "humAndHiss" : qv3cli::noiseKindName (*steady);
    // The generated noises' names without spaces, for test names.
    std::string name = signals::nameOf (std::get<signals::NoiseKind> (kind));
    for (size_t space = name.find (' '); space != std::string::npos; space = name.find (' '))
        name = name.substr (0, space) + (char) std::toupper (name[space + 1]) + name.substr (space + 2);
    return name;
}

// Wall-to-wall music-like sound with no pause (signals::makeLegatoTones).
inline juce::AudioBuffer<float> musicLike (double seconds, unsigned seed)
{
    return toBuffer (signals::makeLegatoTones (seconds, rate, seed));
}

// The demo's voice with pauses of 50 ms at most, over white noise at 10 dB SNR, cut where
// its last word ends (the voice leaves its last 0.6 s silent).
inline juce::AudioBuffer<float> speechWithoutPauses (double seconds)
{
    qv3cli::DemoSettings s;
    s.seconds = seconds;
    s.leadInSeconds = 0.0;
    s.firstWordSeconds = 0.0;
    s.pauseMinSeconds = 0.0;
    s.pauseMaxSeconds = 0.05;
    const auto voice = qv3cli::generateDemoMaterial (s);
    const auto mix = mixAt (voice, qv3cli::generateNoise (qv3cli::NoiseKind::white, 1, voice.voice.getNumSamples(), rate, -40.0f, 13), 10.0);
    juce::AudioBuffer<float> cut (1, voice.voicedRegions.back().getEnd());
    cut.copyFrom (0, 0, mix, 0, 0, cut.getNumSamples());
    return cut;
}
} // namespace learnauto
