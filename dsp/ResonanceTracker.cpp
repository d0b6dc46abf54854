#include "dsp/ResonanceTracker.h"
#include "dsp/FastMath.h"
#include "dsp/FrameEngine.h"

#include <algorithm>
#include <cmath>

namespace resonancetracking
{
int baselineHalfWidth (int bin) noexcept
{
    return std::clamp (bin / 4, 16, 64);
}

int skirtHalfWidth (int bin) noexcept
{
    return std::clamp (bin / 64, 2, 6);
}

float confirmationWeight (float ageSeconds, float from, float full) noexcept
{
    if (ageSeconds <= from)
        return 0.0f;
    if (ageSeconds >= full)
        return 1.0f;
    return (ageSeconds - from) / (full - from);
}

float nextAge (bool above, float left, float self, float right, float frame, float decay) noexcept
{
    if (above)
        return std::max ({ left, self, right }) + frame;
    return std::max (0.0f, self - decay * frame);
}

void excessOverBaseline (const float* levels, int numBins, int from, int to,
                         const int* halfWidth, float clipDb, float* scratch, float* excess) noexcept
{
    // Everything between the two end bins takes part; the end bins (DC and Nyquist) do not.
    const int first = 1, last = numBins - 2;
    float* sums = scratch;
    float* firstMean = scratch + numBins + 1;
    float* clippedSums = scratch + 2 * (numBins + 1);

    const auto prefix = [&] (const auto& valueAt, float* out)
    {
        // Relative to the first value: the sums stay small, and so do their rounding errors.
        const float origin = levels[first];
        out[first] = 0.0f;
        for (int j = first; j <= last; ++j)
            out[j + 1] = out[j] + (valueAt (j) - origin);
    };
    const auto meanOver = [&] (const float* sumsOf, int k)
    {
        const int h = halfWidth[k];
        const int a = std::max (first, k - h), b = std::min (last, k + h);
        return (sumsOf[b + 1] - sumsOf[a]) / (float) (b - a + 1) + levels[first];
    };

    prefix ([&] (int j) { return levels[j]; }, sums);
    // Only the means of bins whose neighbourhoods the range reaches are needed.
    const int reachFrom = std::max (first, from - halfWidth[from]);
    const int reachTo = std::min (last, to + halfWidth[to]);
    for (int j = reachFrom; j <= reachTo; ++j)
        firstMean[j] = meanOver (sums, j);

    // Values outside the reach keep their own level (their clipping cannot matter: no mean
    // of the range spans them).
    prefix ([&] (int j) {
        return (j >= reachFrom && j <= reachTo) ? std::min (levels[j], firstMean[j] + clipDb) : levels[j];
    }, clippedSums);
    for (int k = from; k <= to; ++k)
        excess[k] = levels[k] - meanOver (clippedSums, k);
}

void openPeaks (const float* values, int from, int to, int validFrom, int validTo, const int* radius,
                float* eroded, float* out) noexcept
{
    for (int j = validFrom; j <= validTo; ++j)
    {
        const int r = radius[j];
        float m = values[j];
        for (int i = std::max (validFrom, j - r); i <= std::min (validTo, j + r); ++i)
            m = std::min (m, values[i]);
        eroded[j] = m;
    }
    for (int k = from; k <= to; ++k)
    {
        const int r = radius[k];
        float m = eroded[k];
        for (int i = std::max (validFrom, k - r); i <= std::min (validTo, k + r); ++i)
            m = std::max (m, eroded[i]);
        out[k] = m;
    }
}
} // namespace resonancetracking

ResonanceTracker::ResonanceTracker() = default;

void ResonanceTracker::prepare (double sampleRate)
{
    frameSeconds = (float) FrameEngine::hopSize / (float) sampleRate;
    smoothing = FrameEngine::smoothingCoefficient ((float) sampleRate, settings.smoothingSeconds);
    for (int k = 0; k < numBins; ++k)
    {
        baselineWidth[(size_t) k] = resonancetracking::baselineHalfWidth (k);
        skirtWidth[(size_t) k] = resonancetracking::skirtHalfWidth (k);
    }
    reset();
}

void ResonanceTracker::reset() noexcept
{
    for (auto* v : { &smoothed, &levelDb, &excessDb, &opened, &eroded, &age, &nextAges, &confirmed, &liftDb })
        std::fill (v->begin(), v->end(), 0.0f);
}

void ResonanceTracker::analyse (const float* magnitudes, int from, int to) noexcept
{
    constexpr int last = numBins - 2;
    from = std::clamp (from, 1, last);
    to = std::clamp (to, from, last);

    // Smoothed magnitudes and their levels over every bin: the baselines reach far beyond
    // the range. A non-finite magnitude (an overflowing frame) counts as silence.
    const float a = smoothing;
    float* level = levelDb.data();
    for (int k = 1; k <= last; ++k)
    {
        const float m = magnitudes[k];
        const float finite = fastmath::select (m - m == 0.0f, m, 0.0f);
        smoothed[(size_t) k] = a * smoothed[(size_t) k] + (1.0f - a) * std::min (finite, 1.0e30f);
        level[k] = 20.0f * fastmath::log10 (smoothed[(size_t) k] + 1.0e-20f);
    }

    // The opening needs the excess a skirt's width beyond the range on both sides.
    const int* radius = skirtWidth.data();
    const int outerFrom = std::max (1, from - radius[from]);
    const int outerTo = std::min (last, to + radius[to]);
    float* excess = excessDb.data();
    resonancetracking::excessOverBaseline (level, numBins, outerFrom, outerTo, baselineWidth.data(),
                                           settings.clipDb, scratch.data(), excess);

    const float* wide = excess;
    if (settings.skirtTest)
    {
        resonancetracking::openPeaks (excess, from, to, outerFrom, outerTo, radius, eroded.data(), opened.data());
        wide = opened.data();
    }

    // A wide peak stands above the threshold over its whole width, and its top lies not
    // far above its flanks: a loud partial's window leakage can be wide, but falls steeply.
    const float dt = frameSeconds;
    const float threshold = settings.thresholdDb;
    for (int k = from; k <= to; ++k)
    {
        float top = excess[k];
        for (int i = std::max (outerFrom, k - radius[k]); i <= std::min (outerTo, k + radius[k]); ++i)
            top = std::max (top, excess[i]);
        const bool above = wide[k] > threshold && (! settings.skirtTest || top - wide[k] < settings.steepestDropDb);
        const float self = age[(size_t) k];
        const float left = settings.follow ? age[(size_t) k - 1] : 0.0f;
        const float right = settings.follow ? age[(size_t) k + 1] : 0.0f;
        nextAges[(size_t) k] = resonancetracking::nextAge (above, left, self, right, dt, settings.decay);
    }
    std::copy (nextAges.begin() + from, nextAges.begin() + to + 1, age.begin() + from);

    // Below lowestTrackedBin a resonance of Q 20 or more is narrower than the skirt test can
    // see, and what stands there wide is the programme's own low-mid body: left to the
    // narrow-peak detector.
    for (int k = from; k <= to; ++k)
        confirmed[(size_t) k] = k < resonancetracking::lowestTrackedBin ? 0.0f
                              : resonancetracking::confirmationWeight (age[(size_t) k], settings.confirmFromSeconds,
                                                                       settings.confirmFullSeconds);

    // The whole skirt goes down with a confirmed peak, by what it stands above its
    // surroundings now.
    for (int k = from; k <= to; ++k)
    {
        const int r = radius[k];
        float w = 0.0f;
        for (int i = std::max (from, k - r); i <= std::min (to, k + r); ++i)
            w = std::max (w, confirmed[(size_t) i]);
        liftDb[(size_t) k] = w * std::clamp (excess[k], 0.0f, settings.maxLiftDb);
    }
}
