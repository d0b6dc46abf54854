#pragma once

// The equaliser's band designs and their response, in one place for everything that needs
// them: the audio path (single precision, at the processor's rate), the editor's response
// overlay (at the processor's rate) and the curve editor (double precision at its own rate).
// Pure arithmetic, allocation-free, so the audio thread can redesign a band at a block start.
namespace eqdesign
{
enum class Shape
{
    highPass,
    peak,
    lowPass
};

// A second-order section normalised by a0:
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). Pass-through by default.
template <typename T>
struct Section
{
    T b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    bool operator== (const Section& o) const noexcept
    {
        return b0 == o.b0 && b1 == o.b1 && b2 == o.b2 && a1 == o.a1 && a2 == o.a2;
    }
    bool operator!= (const Section& o) const noexcept { return ! (*this == o); }
};

// Highest frequency a band is designed at: a little below Nyquist, where the peak design
// would turn unstable (band frequencies reach 20 kHz, Nyquist is below that under 40 kHz).
double maximumDesignFrequency (double sampleRate) noexcept;

// The frequency a band is actually designed at: 20..20000 Hz, then below the limit above.
template <typename T>
T designFrequency (T frequency, double sampleRate) noexcept;

// The section of one shape at exactly these values, in precision T: the framework's designs
// (the bilinear high-pass and low-pass with prewarping, the peak of the Audio EQ Cookbook),
// divided by a0. Dividing rather than multiplying by its reciprocal keeps a peak at 0 dB
// exactly b = a, so it passes every sample unchanged. The pass shapes ignore the gain.
template <typename T>
Section<T> makeSection (Shape shape, double sampleRate, T frequency, T q, T gainDb) noexcept;

// What a band sounds as: frequency as designFrequency, Q clamped to 0.1..10, gain to
// -18..18 dB. A sample rate that is not a positive finite number is taken as 44.1 kHz.
template <typename T>
Section<T> designBand (Shape shape, double sampleRate, T frequency, T q, T gainDb) noexcept;

// One evaluation frequency, omega in radians per sample; shared by the sections summed there.
struct Angle
{
    explicit Angle (double omega) noexcept;
    double c1, s1, c2, s2; // cos and sin of omega and of 2 omega
};

// |H|^2 at the angle; the denominator carries 1e-30 so that it is never zero.
template <typename T>
double powerResponse (const Section<T>& section, const Angle& angle) noexcept;

// The response in decibels, 10 log10 (max (|H|^2, floorPower)): minus infinity on a zero
// unless a floor is given.
template <typename T>
double responseDb (const Section<T>& section, const Angle& angle, double floorPower = 0.0) noexcept;
} // namespace eqdesign
