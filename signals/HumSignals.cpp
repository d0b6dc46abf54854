/*
 * Builds a hum as a sum of cosines locked to one slowly wandering fundamental, and returns that
 * phase and the partials along with the samples. The random offsets are drawn first, then one pass
 * integrates the frequency and sums the partials. A last step scales to the asked RMS.
 */
#include "signals/HumSignals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace signals
{
namespace
{
constexpr double twoPi = 6.283185307179586;
}

Hum makeHum (const HumSettings& s)
{
    const int n = std::max (0, (int) (s.seconds * s.sampleRate));
    const int start = std::clamp ((int) (s.startSeconds * s.sampleRate), 0, n);
    std::mt19937 rng (s.seed);
    std::uniform_real_distribution<double> uni (0.0, twoPi);

    Hum hum;
    // At 48 kHz and 50 Hz the limit is 432 harmonics, so the default 18 all stay.
    const int count = std::max (1, std::min (s.harmonics, (int) std::floor (0.45 * s.sampleRate / s.mainsHz)));
    for (int h = 1; h <= count; ++h)
    {
        hum.amplitudes.push_back ((h % 2 == 1 ? 1.0 : 0.35) * std::pow ((double) h, -0.6));
        hum.phases.push_back (uni (rng));
    }
    const double wander1 = uni (rng), wander2 = uni (rng);

    hum.samples.assign ((size_t) n, 0.0f);
    hum.phase.assign ((size_t) n, 0.0);
    double phase = 0.0, power = 0.0;
    std::vector<double> raw ((size_t) n, 0.0);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / s.sampleRate;
        const double f = s.mainsHz + s.driftHz * (0.7 * std::sin (twoPi * t / 17.0 + wander1) + 0.3 * std::sin (twoPi * t / 6.1 + wander2));
        hum.phase[(size_t) i] = phase;
        if (i >= start)
        {
            const double fade = std::min (1.0, (i - start) / (0.02 * s.sampleRate));
            double v = 0.0;
            for (int h = 1; h <= count; ++h)
                v += hum.amplitudes[(size_t) (h - 1)] * std::cos (h * phase + hum.phases[(size_t) (h - 1)]);
            raw[(size_t) i] = fade * v;
            // Sums the unfaded value, so the fade-in does not raise the scale.
            power += v * v;
        }
        // Advances through the leading silence too, so hum.phase is meaningful from sample 0.
        phase += twoPi * f / s.sampleRate;
    }

    const double scale = power > 0.0 ? s.rms / std::sqrt (power / std::max (1, n - start)) : 0.0;
    for (int i = 0; i < n; ++i)
        hum.samples[(size_t) i] = (float) (raw[(size_t) i] * scale);
    for (auto& a : hum.amplitudes)
        a *= scale;
    return hum;
}
} // namespace signals
