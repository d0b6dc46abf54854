#pragma once

#include "signals/NoiseSignals.h"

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

// Endless pink (-3 dB per octave) noise of a given RMS.
class PinkSource
{
public:
    PinkSource (float rmsLevel, unsigned seed) : white (1.0f, seed), scale (rmsLevel / signals::PinkFilter::unscaledRms) {}
    float next() { return pink.process (white.next()) * scale; }

private:
    WhiteSource white;
    signals::PinkFilter pink;
    float scale;
};

inline float dbfs (float db) { return std::pow (10.0f, db / 20.0f); }
} // namespace noisefixtures
