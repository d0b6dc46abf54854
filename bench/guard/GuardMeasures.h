#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The artifact guard bench's measurements, on mono material at one sample rate.
namespace guardbench
{
// 99.9th percentile minus median of the per-bin normalised STFT power, in dB, 200 Hz..8 kHz:
// the STFT (2048-sample Hann, hop 512), each bin divided by its mean power over the stretch,
// the values pooled in dB.
double residualSpread (const float* x, int length, double sampleRate);

// Mean power of x[0..length).
double power (const float* x, int length);

double db (double ratio);

// Scale-invariant SDR of `estimate` against `reference` over the regions, in dB.
double siSdr (const std::vector<float>& estimate, const std::vector<float>& reference,
              const std::vector<juce::Range<int>>& regions);

// Onsets of a clean signal: where its 5 ms power rises through 30 dB below its loudest after
// at least two windows below.
std::vector<int> findOnsets (const std::vector<float>& clean);
} // namespace guardbench
