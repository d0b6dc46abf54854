/*
 * Writes three voices of back-to-back harmonic notes into one buffer, then adds a faint noise
 * floor. The voices take their random draws in turn from one generator, so the notes of the first
 * decide what the later ones get. Voice 0 starts at sample 0 and the others within 0.2 s.
 */
#include "signals/LegatoTones.h"

#include <cmath>
#include <algorithm>
#include <random>

namespace signals
{
std::vector<float> makeLegatoTones (double seconds, double sampleRate, unsigned seed)
{
    constexpr double pi = 3.141592653589793;
    const int n = std::max (0, (int) (seconds * sampleRate));
    std::vector<float> x ((size_t) n, 0.0f);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    const double scale[] = { 0, 2, 4, 5, 7, 9, 11, 12, 14, 16 };
    for (int voice = 0; voice < 3; ++voice)
    {
        int pos = (int) (uni (rng) * 0.2 * sampleRate);
        if (voice == 0)
            pos = 0;
        double phase = 0.0;
        while (pos < n)
        {
            const int length = (int) ((0.25 + 0.5 * uni (rng)) * sampleRate);
            // Voices lie an octave apart: voice 0 spans 110 to about 277 Hz, voice 2 440 to about
            // 1109 Hz.
            const double f0 = 110.0 * std::pow (2.0, voice + scale[(size_t) (uni (rng) * 10.0)] / 12.0);
            const double amplitude = 0.05 * (0.5 + uni (rng));
            for (int i = 0; i < length && pos + i < n; ++i)
            {
                // The phase carries over between notes, so a pitch change makes no jump in it.
                phase += 2.0 * pi * f0 / sampleRate;
                double s = 0.0;
                for (int k = 1; k * f0 < 8000.0; ++k)
                    s += std::sin (k * phase) / k;
                // A gentle swell within the note; notes follow each other without a gap.
                const double env = 0.6 + 0.4 * std::sin (pi * i / length);
                x[(size_t) (pos + i)] += (float) (amplitude * env * s);
            }
            pos += length;
        }
    }
    std::mt19937 noiseRng (seed + 1);
    std::normal_distribution<float> floor (0.0f, 3.0e-4f);
    for (auto& v : x)
        v += floor (noiseRng);
    return x;
}
} // namespace signals
