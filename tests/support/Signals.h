/*
 * Free functions that each compute a complete mono signal or a gain from their arguments, keeping
 * no state between calls.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>
#include <vector>

// Generated test material, seeded so every run sees the same samples.
namespace testsignals
{
inline std::vector<float> whiteNoise (int numSamples, float rms, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    // With zero mean, the standard deviation is the RMS level.
    std::normal_distribution<float> dist (0.0f, rms);
    std::vector<float> v ((size_t) numSamples);
    for (auto& s : v)
        s = dist (rng);
    return v;
}

inline std::vector<float> sine (int numSamples, double frequency, double sampleRate, float amplitude)
{
    std::vector<float> v ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        v[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);
    return v;
}

// Amplitude gain, not power: -20 dB gives 0.1.
inline float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }
} // namespace testsignals
