/*
 * Applies peaking filters, fixed or gliding, to a signal and gives the exact response to compare
 * against. Filtering and response use the same coefficient design, so a measured curve can be
 * checked against the calculated one. Resonances run one after another, so their gains in decibels
 * add up.
 */
#include "signals/ResonanceSignals.h"

#include <cmath>
#include <complex>

namespace signals
{
namespace
{
constexpr double pi = 3.141592653589793;

struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// The usual cookbook peaking design, normalised by a0.
Biquad peaking (double centreHz, double gainDb, double q, double rate)
{
    // Half the gain in decibels, because the centre's gain is A squared: 12 dB gives A of about 2
    // and a gain of about 4.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * pi * centreHz / rate;
    const double alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha / A;
    return { (1.0 + alpha * A) / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha * A) / a0,
             -2.0 * std::cos (w) / a0, (1.0 - alpha / A) / a0 };
}
} // namespace

double centreAt (const Resonance& r, double seconds)
{
    if (r.glideSeconds <= 0.0 || r.fromHz == r.toHz)
        return r.fromHz;
    // A triangle between the two ends: gliding from 1000 to 2000 Hz in 4 s, second 6 gives phase
    // 1.5 and 1500 Hz on the way back.
    const double phase = std::fmod (seconds / r.glideSeconds, 2.0);
    const double along = phase <= 1.0 ? phase : 2.0 - phase;
    return r.fromHz + along * (r.toHz - r.fromHz);
}

double peakingResponseDb (double f, double centreHz, double gainDb, double q, double sampleRate)
{
    const auto c = peaking (centreHz, gainDb, q, sampleRate);
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / sampleRate);
    const auto h = (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
    return 20.0 * std::log10 (std::abs (h));
}

std::vector<float> applyResonances (const std::vector<float>& x, double sampleRate,
                                    const std::vector<Resonance>& resonances)
{
    std::vector<double> y (x.begin(), x.end());
    for (const auto& r : resonances)
    {
        Biquad c = peaking (r.fromHz, r.gainDb, r.q, sampleRate);
        double s1 = 0.0, s2 = 0.0; // transposed direct form II: glides without clicks
        for (size_t i = 0; i < y.size(); ++i)
        {
            // Redesigns the filter every 16 samples to save work, while s1 and s2 carry on.
            if (i % 16 == 0 && r.glideSeconds > 0.0)
                c = peaking (centreAt (r, (double) i / sampleRate), r.gainDb, r.q, sampleRate);
            const double in = y[i];
            const double out = c.b0 * in + s1;
            s1 = c.b1 * in - c.a1 * out + s2;
            s2 = c.b2 * in - c.a2 * out;
            y[i] = out;
        }
    }
    return std::vector<float> (y.begin(), y.end());
}
} // namespace signals
