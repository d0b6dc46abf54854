#pragma once

#include <array>

// Coefficient designs of the four equaliser bands. Pure arithmetic: the framework's
// allocation-free designs, fed with values clamped to what the designs support, so a
// redesign on the audio thread never allocates and never yields an unstable section.
namespace eqdesign
{
enum class Shape
{
    highPass,
    peak,
    lowPass
};

// Highest frequency a band is designed at: a little below Nyquist, where the peak design
// would turn unstable (band frequencies reach 20 kHz, Nyquist is below that under 40 kHz).
double maximumDesignFrequency (double sampleRate) noexcept;

// The frequency a band is actually designed at: 20..20000 Hz, then below the limit above.
float designFrequency (float frequency, double sampleRate) noexcept;

// Raw (b0, b1, b2, a0, a1, a2) of one band, not yet normalised by a0. The pass shapes ignore
// the gain. Q is clamped to 0.1..10, the gain to -18..18 dB. A sample rate that is not a
// positive finite number is designed for 44.1 kHz.
std::array<float, 6> design (Shape shape, double sampleRate, float frequency, float q, float gainDb) noexcept;
} // namespace eqdesign
