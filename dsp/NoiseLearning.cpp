/*
 * Learns a noise profile, one magnitude per frequency bin, from the frames of a pass. begin clears
 * the statistics, accumulate adds one spectrum at a time, and end turns them into a profile if at
 * least one frame came in. For each bin, accumulate keeps running power statistics and two views
 * of the same smoothed history: a ring in order of arrival, which tells which value leaves next,
 * and a sorted copy, from which buildProfile reads the lower quartile directly. The hearing
 * threshold, which prepare computes for the sample rate, bounds the finished profile from below.
 */
#include "dsp/NoiseLearning.h"
#include "dsp/FrameEngine.h"
#include "dsp/LearningCountdown.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <juce_core/juce_core.h>

namespace
{
constexpr int minimumHistoryForQuartile = 16;
constexpr float minimumNeverUpdated = 1.0e12f;
constexpr float minimumUpdatedBelow = 1.0e11f;

// Above this the threshold no longer means anything for hearing; the bound keeps it, and a
// profile raised to it, finite when squared in single precision (the exact formula
// overflows above about 30 kHz).
constexpr float maximumThresholdDb = 200.0f;

// The history covers a whole pass at rates up to this one; above it, the most recent frames
// of the pass are kept.
constexpr double highestCoveredRate = 192000.0;
} // namespace

namespace noiselearning
{
float hearingThresholdDb (float frequencyHz) noexcept
{
    // The floor of 20 Hz keeps the power term finite for bin 0, as 0 to the power -0.8 is
    // infinite.
    const float f = std::max (20.0f, frequencyHz) * 0.001f;
    const float d = f - 3.3f;
    return -6.5f * std::exp (-0.6f * d * d) + 3.64f * std::pow (f, -0.8f) + 0.001f * (f * f) * (f * f);
}

float hearingThresholdMagnitude (float frequencyHz) noexcept
{
    const float t = std::min (hearingThresholdDb (frequencyHz), maximumThresholdDb);
    // A threshold of 96 dB maps to a magnitude of 1024, and every 20 dB more multiplies it by ten.
    return std::pow (10.0f, (t - 96.0f) / 20.0f) * 1024.0f;
}

float hearingWeight (float f) noexcept
{
    if (f < 100.0f)
        return 0.3f;
    // The ramps join their neighbours without a jump: 100 Hz gives 0.3, 200 Hz 0.65 and 300 Hz 1.
    if (f < 300.0f)
        return 0.3f + 0.7f * (f - 100.0f) / 200.0f;
    if (f < 8000.0f)
        return 1.0f;
    if (f < 12000.0f)
        return 1.0f - 0.7f * (f - 8000.0f) / 4000.0f;
    return 0.3f;
}

int lowerQuartileIndex (int count) noexcept
{
    // A count of 16 gives index 4, the fifth smallest value. A count of 0 gives -1, so the result
    // is usable only from one value up.
    return std::min (count - 1, (int) ((float) count * 0.25f));
}
} // namespace noiselearning

//==============================================================================
NoiseLearner::NoiseLearner()
{
    for (auto* v : { &smoothedPower, &powerMinimum, &powerMaximum, &powerMean, &powerVariance, &threshold })
        v->assign ((size_t) numBins, 0.0f);
    allocateHistory();
}

// With a hop of 512 samples, 48 kHz needs 750 + 4 = 754 frames.
int NoiseLearner::historyCapacityFor (double sampleRateHz) noexcept
{
    const double rate = juce::jlimit (1.0, highestCoveredRate, sampleRateHz);
    // A pass accumulates about 8 s / hop frames; a few more cover the blocks around its ends.
    return std::max (64, (int) std::ceil (LearningCountdown::passSeconds * rate / FrameEngine::hopSize) + 4);
}

void NoiseLearner::allocateHistory()
{
    const int needed = historyCapacityFor (sampleRate);
    if (needed != capacity || powerHistory.empty())
    {
        capacity = needed;
        // Each bin owns a row of capacity consecutive values, starting at k * capacity.
        powerHistory.assign ((size_t) capacity * numBins, 0.0f);
        powerHistorySorted.assign ((size_t) capacity * numBins, 0.0f);
    }
}

void NoiseLearner::forgetHistory() noexcept
{
    // The storage stays allocated; only what it holds is forgotten.
    historyCount = 0;
    historyWritePos = 0;
}

void NoiseLearner::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto fs = (float) sampleRate;
    powerSmoothingCoefficient = FrameEngine::smoothingCoefficient (fs, 0.0326f);
    statSmoothingCoefficient = FrameEngine::smoothingCoefficient (fs, 0.2f);

    allocateHistory();

    const auto binWidth = (float) (sampleRate / FrameEngine::frameSize);
    for (int k = 0; k < numBins; ++k)
        threshold[(size_t) k] = noiselearning::hearingThresholdMagnitude ((float) k * binWidth);
}

// Leaves the threshold alone, since it depends on the sample rate and not on the input.
void NoiseLearner::reset() noexcept
{
    frameCount = 0;
    overSubtractionFactor = 2.0f;

    for (auto* v : { &smoothedPower, &powerMinimum, &powerMaximum, &powerMean, &powerVariance })
        std::fill (v->begin(), v->end(), 0.0f);

    forgetHistory();
}

void NoiseLearner::begin() noexcept
{
    std::fill (smoothedPower.begin(), smoothedPower.end(), 0.0f);
    // A start at zero would keep the minimum at zero for good. This value also lies above the
    // limit buildProfile tests, so a bin that was never lowered reads as zero there.
    std::fill (powerMinimum.begin(), powerMinimum.end(), minimumNeverUpdated);
    std::fill (powerMean.begin(), powerMean.end(), 0.0f);
    std::fill (powerVariance.begin(), powerVariance.end(), 0.0f);
    std::fill (powerMaximum.begin(), powerMaximum.end(), 0.0f);

    frameCount = 0;
    forgetHistory();
}

// Returns false and leaves the profile untouched when no frame was accumulated.
bool NoiseLearner::end (float* profile) noexcept
{
    const bool built = frameCount >= 1;
    if (built)
        buildProfile (profile);

    frameCount = 0;
    std::fill (powerMinimum.begin(), powerMinimum.end(), 0.0f);
    forgetHistory();
    return built;
}

void NoiseLearner::accumulate (const float* spectrum) noexcept
{
    const float a = powerSmoothingCoefficient;
    const float c = statSmoothingCoefficient;
    // Read once before the loop: every bin uses the same slot, and the count advances only after
    // the last bin.
    const bool full = historyCount >= capacity;

    for (int k = 0; k < numBins; ++k)
    {
        const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
        const float p = re * re + im * im;

        const float s = (1.0f - a) * p + a * smoothedPower[(size_t) k];
        smoothedPower[(size_t) k] = s;
        powerMinimum[(size_t) k] = std::min (powerMinimum[(size_t) k], s);
        powerMaximum[(size_t) k] = std::max (powerMaximum[(size_t) k], s);

        // Mean and variance follow the raw power, while the extremes and the history follow the
        // smoothed one. The deviation is taken before this frame moves the mean.
        const float delta = p - powerMean[(size_t) k];
        powerMean[(size_t) k] += delta * (1.0f - c);
        powerVariance[(size_t) k] = c * powerVariance[(size_t) k] + delta * (delta * (1.0f - c));

        if (capacity <= 0)
            continue;

        float* ring = powerHistory.data() + (size_t) k * (size_t) capacity;
        float* sorted = powerHistorySorted.data() + (size_t) k * (size_t) capacity;

        if (! full)
        {
            // Insert into the ascending run [0, historyCount).
            float* end = sorted + historyCount;
            float* at = std::upper_bound (sorted, end, s);
            // The run is shorter than capacity here, so one more value fits. The ranges overlap,
            // which rules out memcpy.
            std::memmove (at + 1, at, (size_t) (end - at) * sizeof (float));
            *at = s;
        }
        else
        {
            // Replace the oldest value: the values between its place and the new value's
            // place move by one, in whichever direction closes the gap.
            const float oldest = ring[historyWritePos];
            float* end = sorted + capacity;
            float* gap = std::lower_bound (sorted, end, oldest);
            if (gap == end) // not found (only possible with NaN): drop the largest
                gap = end - 1;

            if (s >= *gap)
            {
                // With 1, 3, 5, 8 sorted, 3 the oldest and 6 arriving, the 5 moves down into the
                // gap and 6 lands before the 8: 1, 5, 6, 8.
                float* at = std::upper_bound (gap + 1, end, s);
                std::memmove (gap, gap + 1, (size_t) (at - gap - 1) * sizeof (float));
                *(at - 1) = s;
            }
            else
            {
                // In the same run, an arriving 0.5 moves the 1 up over the 3 instead: 0.5, 1, 5,
                // 8.
                float* at = std::upper_bound (sorted, gap, s);
                std::memmove (at + 1, at, (size_t) (gap - at) * sizeof (float));
                *at = s;
            }
        }

        // Written last, because the replacement above still reads the oldest value from this slot.
        ring[historyWritePos] = s;
    }

    if (capacity > 0)
    {
        // Once the ring is full, the next write position is also that of the oldest value.
        historyWritePos = historyWritePos + 1 == capacity ? 0 : historyWritePos + 1;
        historyCount = std::min (historyCount + 1, capacity);
    }

    ++frameCount;
}

void NoiseLearner::buildProfile (float* profile) noexcept
{
    const int m = historyCount;
    const int quartile = noiselearning::lowerQuartileIndex (m);
    double ratioSum = 0.0;
    int ratioCount = 0;

    for (int k = 0; k < numBins; ++k)
    {
        const float minimum = powerMinimum[(size_t) k];
        const float v = minimum < minimumUpdatedBelow ? minimum : 0.0f;

        // With fewer than 16 frames a quartile says little, so the minimum stands in for it.
        const float u = m >= minimumHistoryForQuartile
                            ? powerHistorySorted[(size_t) k * (size_t) capacity + (size_t) quartile]
                            : v;

        const float mean = powerMean[(size_t) k];
        // A standard deviation equal to the mean gives 1 / (1 + 3) = 0.25; the small constant
        // avoids dividing by zero in a silent bin.
        const float steadiness = 1.0f / (1.0f + 3.0f * std::sqrt (std::max (powerVariance[(size_t) k], 0.0f)) / (mean + 1e-10f));
        // Stays at 1 until the maximum exceeds 15 times the minimum; at 30 times it is 0.5.
        const float range = std::min (1.0f, 15.0f / std::max (1.0f, powerMaximum[(size_t) k] / (v + 1e-12f)));
        const float weight = std::min (steadiness, range);

        // u is a power, hence the root. The floor of 0.5 limits how far an unsteady bin is
        // lowered, to about 0.71 of a steady one.
        profile[k] = 2.0f * std::sqrt (u * std::max (weight, 0.5f));

        // Only steady bins vote on the factor, and the tests on v and mean keep silent ones from
        // blowing up the ratio.
        if (weight >= 0.8f && v > 1e-12f && mean > 1e-12f)
        {
            ratioSum += (double) (mean / v);
            ++ratioCount;
        }
    }

    // Too few votes fall back to 2, which makes the scale below 1 and leaves the profile as it is.
    if (ratioCount < 8)
    {
        overSubtractionFactor = 2.0f;
    }
    else
    {
        // An average ratio of 2 gives w = 4, a factor of 2 and a scale of 1; a ratio of 4.5 gives
        // 9, 3 and 1.5.
        const auto w = (float) (ratioSum / ratioCount * 2.0);
        overSubtractionFactor = juce::jlimit (1.5f, 3.5f, std::sqrt (std::max (w, 0.25f)));
    }

    const float scale = overSubtractionFactor * 0.5f;
    if (std::abs (scale - 1.0f) > 1e-4f)
        for (int k = 0; k < numBins; ++k)
            profile[k] *= scale;

    // A profile never lies below what can be heard; louder noise is learned as it is.
    const auto binWidth = (float) (sampleRate / FrameEngine::frameSize);
    // Comes after the scaling, which can be as low as 0.75 and would otherwise pull bins back
    // under the bound.
    for (int k = 0; k < numBins; ++k)
    {
        const float bound = noiselearning::hearingWeight ((float) k * binWidth) * threshold[(size_t) k];
        profile[k] = std::max (profile[k], bound);
    }
}
