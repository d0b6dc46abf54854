#pragma once

#include <vector>

// Resonances for measuring the resonance stage: peaking filters (a boxy room, an instrument
// body, a microphone) that stay at their frequency or glide back and forth, applied to any
// generated programme. Plain C++, double precision, deterministic.
namespace signals
{
struct Resonance
{
    double fromHz = 2000.0;
    double toHz = 2000.0;        // equal to fromHz: a static resonance
    double glideSeconds = 0.0;   // from fromHz to toHz, then back, each way this long
    double gainDb = 15.0;
    double q = 40.0;
};

// The centre frequency of a resonance at time t (s): a triangle between its two ends.
double centreAt (const Resonance& r, double seconds);

// The magnitude in dB of the peaking filter at f for a centre frequency (the exact
// response of the biquad the generator runs).
double peakingResponseDb (double f, double centreHz, double gainDb, double q, double sampleRate);

// x through every resonance in turn; a gliding one updates its coefficients every 16 samples.
std::vector<float> applyResonances (const std::vector<float>& x, double sampleRate,
                                    const std::vector<Resonance>& resonances);
} // namespace signals
