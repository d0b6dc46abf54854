/*
 * Turns band settings into normalised filter coefficients and evaluates their response. designBand
 * is the tolerant entry: it cleans the sample rate, limits frequency, Q and gain, and hands the
 * results to makeSection, which checks nothing itself. For a curve, an Angle is built per
 * frequency and passed to powerResponse or responseDb with each section. No state is kept between
 * calls.
 */
#include "dsp/EqDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace eqdesign
{
namespace
{
double usableRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
}
} // namespace

double maximumDesignFrequency (double sampleRate) noexcept
{
    return 0.45 * usableRate (sampleRate);
}

template <typename T>
T designFrequency (T frequency, double sampleRate) noexcept
{
    // The rate limit comes last so that it wins: 20000 Hz at a 32 kHz rate becomes 14400 Hz, while
    // at 48 kHz the limit is 21600 Hz and 20000 Hz stands.
    const T f = juce::jlimit ((T) 20, (T) 20000, frequency);
    return juce::jmin (f, (T) maximumDesignFrequency (sampleRate));
}

template <typename T>
Section<T> makeSection (Shape shape, double sampleRate, T frequency, T q, T gainDb) noexcept
{
    using Designs = juce::dsp::IIR::ArrayCoefficients<T>;

    std::array<T, 6> v;
    switch (shape)
    {
        case Shape::highPass: v = Designs::makeHighPass (sampleRate, frequency, q); break;
        case Shape::lowPass:  v = Designs::makeLowPass (sampleRate, frequency, q); break;
        case Shape::peak:
        default:              v = Designs::makePeakFilter (sampleRate, frequency, q, juce::Decibels::decibelsToGain (gainDb)); break;
    }

    // The framework's order is b0, b1, b2, a0, a1, a2, so index 3 is the divisor and is left out
    // of the result.
    const T a0 = v[3];
    return { v[0] / a0, v[1] / a0, v[2] / a0, v[4] / a0, v[5] / a0 };
}

template <typename T>
Section<T> designBand (Shape shape, double sampleRate, T frequency, T q, T gainDb) noexcept
{
    const double rate = usableRate (sampleRate);
    return makeSection (shape, rate, designFrequency (frequency, rate), juce::jlimit ((T) 0.1, (T) 10, q),
                        juce::jlimit ((T) -18, (T) 18, gainDb));
}

Angle::Angle (double omega) noexcept
    : c1 (std::cos (omega)), s1 (std::sin (omega)), c2 (std::cos (2.0 * omega)), s2 (std::sin (2.0 * omega))
{
}

template <typename T>
double powerResponse (const Section<T>& f, const Angle& w) noexcept
{
    const double b0 = f.b0, b1 = f.b1, b2 = f.b2, a1 = f.a1, a2 = f.a2;
    // The true imaginary parts are negative, since z^-1 = cos - j sin; squaring makes the sign
    // irrelevant.
    const double nRe = b0 + b1 * w.c1 + b2 * w.c2, nIm = b1 * w.s1 + b2 * w.s2;
    const double dRe = 1.0 + a1 * w.c1 + a2 * w.c2, dIm = a1 * w.s1 + a2 * w.s2;
    return (nRe * nRe + nIm * nIm) / (dRe * dRe + dIm * dIm + 1e-30);
}

template <typename T>
double responseDb (const Section<T>& section, const Angle& angle, double floorPower) noexcept
{
    // A floorPower of 1e-12 stops the curve at -120 dB.
    return 10.0 * std::log10 (std::max (powerResponse (section, angle), floorPower));
}

// The template bodies are visible only here, so another precision needs its own instantiation to
// link.
template float designFrequency (float, double) noexcept;
template double designFrequency (double, double) noexcept;
template Section<float> makeSection (Shape, double, float, float, float) noexcept;
template Section<double> makeSection (Shape, double, double, double, double) noexcept;
template Section<float> designBand (Shape, double, float, float, float) noexcept;
template Section<double> designBand (Shape, double, double, double, double) noexcept;
template double powerResponse (const Section<float>&, const Angle&) noexcept;
template double powerResponse (const Section<double>&, const Angle&) noexcept;
template double responseDb (const Section<float>&, const Angle&, double) noexcept;
template double responseDb (const Section<double>&, const Angle&, double) noexcept;
} // namespace eqdesign
