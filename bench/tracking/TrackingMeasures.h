#pragma once

#include <vector>

// Material and measures of the noise-tracking bench: mono float vectors at 48 kHz, stretches
// as [start, end) sample ranges.
namespace trackingbench
{
constexpr double rate = 48000.0;

struct Stretch
{
    int start = 0, end = 0;
};
using Stretches = std::vector<Stretch>;

// The parts of `stretches` inside [from, to).
Stretches within (const Stretches& stretches, int from, int to);

double meanPower (const std::vector<float>& x, const Stretches& where);

// Input power over output power above 100 Hz on the stretches, in dB.
double attenuationDb (const std::vector<float>& in, const std::vector<float>& out, const Stretches& where);

// Scale-invariant SDR of `estimate` against `target` over the stretches, in dB.
double siSdrDb (const std::vector<float>& estimate, const std::vector<float>& target, const Stretches& where);

// Power between two frequencies over the stretch (Hann frames of 4096, half overlapping).
double bandPower (const std::vector<float>& x, Stretch where, double lowHz, double highHz);

// Median over the bins of 200 Hz to 8 kHz of 20 log10 (a / b).
double medianRatioDb (const float* a, const float* b, int numBins);
} // namespace trackingbench
