#pragma once

#include <vector>

// Mains hum for measuring hum removal: a fundamental near 50 or 60 Hz that wanders slowly by
// a few hundredths of a hertz, with harmonics whose odd members are stronger (the shape a
// saturating transformer or a rectifier gives). Plain C++, deterministic for given settings.
namespace signals
{
struct HumSettings
{
    double sampleRate = 48000.0;
    double seconds = 10.0;
    double mainsHz = 50.0;
    int harmonics = 18;         // harmonics at or below 0.45 x the sample rate are kept
    double driftHz = 0.03;      // the fundamental's slow wander, peak
    double startSeconds = 0.0;  // silence before the hum starts (with a 20 ms fade-in)
    float rms = 1.0f;           // RMS of the hum where it plays
    unsigned seed = 1;
};

struct Hum
{
    std::vector<float> samples;
    std::vector<double> phase;      // the fundamental's phase at each sample (radians, unwrapped)
    std::vector<double> amplitudes; // harmonic h at index h - 1, as scaled into `samples`
    std::vector<double> phases;     // and its phase offset
};

Hum makeHum (const HumSettings& settings);
} // namespace signals
