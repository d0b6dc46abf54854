/*
 * Turns mono sample buffers into single figures for level, spread, distortion and syllable starts,
 * so that two renders of the same material can be compared. No state is kept between calls: the
 * onset finder builds on the mean power, and the SI-SDR ends in the shared dB conversion. Ratios
 * are floored at 1e-30 before the logarithm, so digital silence gives a finite -300 dB.
 */
#include "GuardMeasures.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace guardbench
{
double residualSpread (const float* x, int length, double sampleRate)
{
    constexpr int n = 2048, hop = 512;
    // The order must match n, as 2^11 = 2048. The frame holds 2n floats because the transform
    // works in place and needs the extra room.
    juce::dsp::FFT fft (11);
    std::vector<float> window ((size_t) n), frame ((size_t) (2 * n));
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) n);
    // Rounding inwards keeps the bins inside the band: at 48 kHz, 8.53 becomes 9 and 341.33
    // becomes 341, which leaves 333 bins.
    const int firstBin = (int) std::ceil (200.0 * n / sampleRate), lastBin = (int) std::floor (8000.0 * n / sampleRate);
    const int bins = lastBin - firstBin + 1;
    std::vector<std::vector<double>> rows;
    for (int start = 0; start + n <= length; start += hop)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < n; ++i)
            frame[(size_t) i] = x[start + i] * window[(size_t) i];
        fft.performFrequencyOnlyForwardTransform (frame.data());
        std::vector<double> row ((size_t) bins);
        for (int k = 0; k < bins; ++k)
            row[(size_t) k] = (double) frame[(size_t) (firstBin + k)] * frame[(size_t) (firstBin + k)];
        rows.push_back (std::move (row));
    }
    std::vector<double> pooled;
    for (int k = 0; k < bins; ++k)
    {
        double mean = 0.0;
        for (const auto& row : rows)
            mean += row[(size_t) k];
        // Dividing by a bin's own mean takes out the noise's colour, so only changes over time
        // widen the spread.
        mean /= (double) rows.size();
        for (const auto& row : rows)
            pooled.push_back (10.0 * std::log10 (std::max (row[(size_t) k] / std::max (mean, 1e-30), 1e-30)));
    }
    const auto at = [&pooled] (double q) {
        const auto i = (size_t) std::llround (q * (double) (pooled.size() - 1));
        // Partial sorting reorders the pool, which is harmless between calls because a percentile
        // ignores order.
        std::nth_element (pooled.begin(), pooled.begin() + (long) i, pooled.end());
        return pooled[i];
    };
    const double median = at (0.5);
    return at (0.999) - median;
}

double power (const float* x, int length)
{
    double p = 0.0;
    for (int i = 0; i < length; ++i)
        p += (double) x[i] * x[i];
    return p / std::max (length, 1);
}

double db (double ratio) { return 10.0 * std::log10 (std::max (ratio, 1e-30)); }

double siSdr (const std::vector<float>& estimate, const std::vector<float>& reference,
              const std::vector<juce::Range<int>>& regions)
{
    double es = 0.0, ss = 0.0;
    for (const auto& r : regions)
        for (int i = r.getStart(); i < r.getEnd(); ++i)
        {
            es += (double) estimate[(size_t) i] * reference[(size_t) i];
            ss += (double) reference[(size_t) i] * reference[(size_t) i];
        }
    // The least-squares gain of the reference within the estimate; a plain level change scales
    // target and error alike and leaves the ratio as it was.
    const double a = es / std::max (ss, 1e-30);
    double target = 0.0, error = 0.0;
    for (const auto& r : regions)
        for (int i = r.getStart(); i < r.getEnd(); ++i)
        {
            const double t = a * reference[(size_t) i];
            const double e = estimate[(size_t) i] - t;
            target += t * t;
            error += e * e;
        }
    return db (target / std::max (error, 1e-30));
}

std::vector<int> findOnsets (const std::vector<float>& clean)
{
    // A fixed count of samples, which is 5 ms only at 48 kHz.
    constexpr int w = 240;
    std::vector<double> level;
    for (int i = 0; i + w <= (int) clean.size(); i += w)
        level.push_back (power (clean.data() + i, w));
    const double threshold = *std::max_element (level.begin(), level.end()) * 1e-3;
    std::vector<int> onsets;
    int below = 0;
    for (size_t j = 0; j < level.size(); ++j)
    {
        if (level[j] < threshold)
            ++below;
        else
        {
            // Loud windows at the very start, or after a single quiet one, don't count. With
            // windows 0 and 1 quiet and 2 loud, the onset is sample 480.
            if (below >= 2)
                onsets.push_back ((int) j * w);
            below = 0;
        }
    }
    return onsets;
}
} // namespace guardbench
