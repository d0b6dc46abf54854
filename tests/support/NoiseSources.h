#pragma once

#include <cmath>
#include <random>

// Steady noise sources for tests of noise learning and reduction.
namespace noisefixtures
{
// Endless Gaussian white noise of a given RMS.
class WhiteSource
{
public:
    WhiteSource (float rmsLevel, unsigned seed) : rng (seed), dist (0.0f, rmsLevel) {}
    float next() { return dist (rng); }

private:
    std::mt19937 rng;
    std::normal_distribution<float> dist;
};

// Endless pink (-3 dB per octave) noise: white noise through a sum of one-pole sections
// with staggered corners (within about 0.05 dB of -3 dB per octave from 10 Hz up at
// 44.1-48 kHz). The unscaled sum has an RMS of 3.045 (measured over a minute).
class PinkSource
{
public:
    PinkSource (float rmsLevel, unsigned seed) : white (1.0f, seed), scale (rmsLevel / 3.045f) {}
    float next()
    {
        const float w = white.next();
        b0 = 0.99886f * b0 + w * 0.0555179f;
        b1 = 0.99332f * b1 + w * 0.0750759f;
        b2 = 0.96900f * b2 + w * 0.1538520f;
        b3 = 0.86650f * b3 + w * 0.3104856f;
        b4 = 0.55000f * b4 + w * 0.5329522f;
        b5 = -0.7616f * b5 - w * 0.0168980f;
        const float pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362f;
        b6 = w * 0.115926f;
        return pink * scale;
    }

private:
    WhiteSource white;
    float scale;
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

inline float dbfs (float db) { return std::pow (10.0f, db / 20.0f); }
} // namespace noisefixtures
