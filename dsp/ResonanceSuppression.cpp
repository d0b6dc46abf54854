#include "dsp/ResonanceSuppression.h"
#include "dsp/CoarseMedian.h"
#include "dsp/FastMath.h"
#include "dsp/FrameEngine.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// x limited to 0..1, without a branch: a negative x (or -0) becomes +0 by its sign bit, and
// the upper limit maps onto the processor's minimum instruction.
inline float clampToUnit (float x) noexcept
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    u &= ~(std::uint32_t) ((std::int32_t) u >> 31);
    std::memcpy (&x, &u, sizeof x);
    return x < 1.0f ? x : 1.0f;
}
// The weight of bins from .. to - 1; a bin that lies within the noise (left to the noise
// stage) or no higher than 1.2 times its median gets none. The choices are made by bit
// masks: they follow the noise in the spectrum, so branches would be mispredicted every
// other bin, and the loop runs on vectors.
void weighBins (int from, int to, const float* __restrict detector, const float* __restrict narrow,
                const float* __restrict contrast, const float* __restrict range,
                const float* __restrict mag, const float* __restrict noise, bool ready,
                float amount, float base, float span,
                float* __restrict ratio, float* __restrict target) noexcept
{
    for (int k = from; k < to; ++k)
    {
        const float r = detector[k] / (narrow[k] + 1e-10f);
        const float prominence = resonancerules::prominenceWeight (r);
        const float contrastWeight = clampToUnit ((contrast[k] - base) / span);
        const float weight = range[k] * amount * contrastWeight * prominence;
        const bool withinNoise = ready & (mag[k] < 1.5f * noise[k]);
        ratio[k] = r;
        target[k] = fastmath::select ((r > 1.2f) & ! withinNoise, weight, 0.0f);
    }
}

// Most bins carry no weight (their targets are exactly +0, see weighBins), so the targets
// are looked at in groups, and a group without weight is done with in a few vector steps.
constexpr int weightGroup = 16;

inline bool anyWeight (const float* weights, int count) noexcept
{
    std::uint32_t bits = 0;
    for (int k = 0; k < count; ++k)
    {
        std::uint32_t u;
        std::memcpy (&u, weights + k, sizeof u);
        bits |= u;
    }
    return bits != 0;
}

void countAtOrBelow (const float* __restrict values, int n, float low, float high,
                     int& atOrBelowLow, int& atOrBelowHigh) noexcept
{
    int lowCount = 0, highCount = 0;
    for (int i = 0; i < n; ++i)
    {
        lowCount += values[i] <= low ? 1 : 0;
        highCount += values[i] <= high ? 1 : 0;
    }
    atOrBelowLow = lowCount;
    atOrBelowHigh = highCount;
}

void detectorInput (int count, const float* __restrict mag, const float* __restrict noise,
                    float* __restrict detector) noexcept
{
    for (int k = 0; k < count; ++k)
        detector[k] = mag[k] / (noise[k] + 1e-10f);
}

void contrastOf (int from, int to, const float* __restrict narrow, const float* __restrict wide,
                 float* __restrict contrast) noexcept
{
    for (int i = from; i < to; ++i)
    {
        const float c = (wide[i] - narrow[i]) / (wide[i] + 1e-10f);
        // A NaN (from an overflowing frame) would break the ordering the selection needs.
        contrast[i] = fastmath::select (c == c, c, 0.0f);
    }
}

// The gains follow their targets, and are applied to the complex bins.
void smoothAndApply (int from, int to, float attack, float release, float transient,
                     const float* __restrict target, float* __restrict gain,
                     float* __restrict spectrum) noexcept
{
    for (int k = from; k < to; ++k)
    {
        const float c = fastmath::select (gain[k] > target[k], attack, release);
        gain[k] = c * gain[k] + (1.0f - c) * target[k];

        // Onsets pass unattenuated while the smoothed gains keep following their targets.
        const float applied = (1.0f - transient) * gain[k] + transient;
        spectrum[2 * k] *= applied;
        spectrum[2 * k + 1] *= applied;
    }
}
} // namespace

namespace resonancerules
{
int narrowHalfWidth (int bin) noexcept
{
    return juce::jlimit (3, 48, (int) (0.2f * (float) bin));
}

int wideHalfWidth (int bin) noexcept
{
    return juce::jmin (2 * narrowHalfWidth (bin), 96);
}

float rangeWeight (float frequency, float lowEdge, float highEdge) noexcept
{
    const float lowFade = 0.794f * lowEdge;  // a third of an octave below
    const float highFade = 1.26f * highEdge; // a third of an octave above

    if (frequency <= lowFade || frequency >= highFade)
        return 0.0f;
    if (frequency >= lowEdge && frequency <= highEdge)
        return 1.0f;
    if (frequency < lowEdge)
        return (frequency - lowFade) / (lowEdge - lowFade + 1e-6f);
    return 1.0f - (frequency - highEdge) / (highFade - highEdge + 1e-6f);
}

float prominenceWeight (float ratio) noexcept
{
    return clampToUnit ((ratio - 1.2f) / (1.5f - 1.2f));
}

bool contrastScaleIsLowest (int atOrBelowBase, int atOrBelowTop) noexcept
{
    return atOrBelowBase > contrastMedianAt && atOrBelowTop > contrastNinetiethAt;
}

void contrastScale (const float* contrast, int n, float* scratch, float& base, float& span) noexcept
{
    // base depends on c50 only above 0.2, and span on c90 only above base + 0.4. In a typical
    // frame most contrasts lie near 0, so counting the values at or below those limits
    // settles both, and the selection is only needed when they do not.
    int atOrBelowBase = 0, atOrBelowTop = 0;
    countAtOrBelow (contrast, n, lowestContrastBase, lowestContrastTop, atOrBelowBase, atOrBelowTop);

    if (contrastScaleIsLowest (atOrBelowBase, atOrBelowTop))
    {
        base = lowestContrastBase;
        span = juce::jmax (0.1f, lowestContrastTop - lowestContrastBase);
        return;
    }

    // Everything past the median lies above it after the first selection, so the second
    // only has to look there.
    std::copy (contrast, contrast + n, scratch);
    std::nth_element (scratch, scratch + contrastMedianAt, scratch + n);
    std::nth_element (scratch + contrastMedianAt + 1, scratch + contrastNinetiethAt, scratch + n);
    const float c50 = scratch[contrastMedianAt], c90 = scratch[contrastNinetiethAt];
    base = juce::jmax (lowestContrastBase, c50);
    span = juce::jmax (0.1f, juce::jmax (base + 0.4f, c90) - base);
}

// For medians n and w in CoarseMedian buckets bn and bw, with w not negative and finite:
// bn >= bw leaves n above w, or both in one bucket, where n > 4/5 w (or both lie below the
// smallest normal float, where the 1e-10 keeps the contrast near 0), so w - n is exact and
// the contrast (w - n) / (w + 1e-10) is below 0.2 before rounding, and at most 0.2f (a
// float above 0.2) after. With bn normal and bw at most three buckets higher, w < 2 n, so
// the contrast is under 0.5 and a rounding. An n that is infinite or NaN gives -inf or
// (after contrastOf) 0.
// Bitwise, not short-circuit: the counting loop then runs on vectors.
bool contrastSurelyAtMostBase (int narrowBucket, int wideBucket) noexcept
{
    return (wideBucket >= 1) & (wideBucket <= CoarseMedian::lastFinite) & (narrowBucket >= wideBucket);
}

bool contrastSurelyAtMostTop (int narrowBucket, int wideBucket) noexcept
{
    return (wideBucket >= 1) & (wideBucket <= CoarseMedian::lastFinite)
         & ((narrowBucket >= wideBucket) | ((narrowBucket >= CoarseMedian::firstNormal) & (wideBucket <= narrowBucket + CoarseMedian::bucketsPerOctave - 1)));
}

float targetGain (float ratio, float weight) noexcept
{
    // A zero exponent gives exactly 1; skipping the power there keeps the common case cheap.
    if (weight <= 0.0f)
        return 1.0f;
    return juce::jmax (0.1f, 1.0f / std::pow (ratio / 1.2f, weight));
}
} // namespace resonancerules

ResonanceSuppressor::ResonanceSuppressor() = default;

void ResonanceSuppressor::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto fs = (float) sampleRate;
    resoAttack = FrameEngine::smoothingCoefficient (fs, 0.0715f);
    resoRelease = FrameEngine::smoothingCoefficient (fs, 0.139f);

    trackingDetector.prepare (sampleRate);
    trackingWasOn = false;

    for (int k = 0; k < numBins; ++k)
    {
        neighbourhoodWidth[(size_t) k] = resonancerules::narrowHalfWidth (k);
        wideNeighbourhoodWidth[(size_t) k] = resonancerules::wideHalfWidth (k);
    }
}

void ResonanceSuppressor::reset() noexcept
{
    std::fill (resoGain.begin(), resoGain.end(), 1.0f);
    trackingDetector.reset();
    trackingWasOn = false;
}

void ResonanceSuppressor::process (float* spectrum, const Detection& detection, float amount, float transient,
                                   float lowEdge, float highEdge, bool tracking) noexcept
{
    // Ages collected before the option was last switched off belong to other material.
    if (tracking && ! trackingWasOn)
        trackingDetector.reset();
    trackingWasOn = tracking;

    const bool ready = detection.profileReady;
    constexpr int lastBin = numBins - 1;

    if (lowEdge != rangeWeightLow || highEdge != rangeWeightHigh || sampleRate != rangeWeightRate)
    {
        const float binWidth = (float) sampleRate * (1.0f / (float) FrameEngine::frameSize);
        for (int k = 0; k < numBins; ++k)
            rangeWeightByBin[(size_t) k] = resonancerules::rangeWeight ((float) k * binWidth, lowEdge, highEdge);
        rangeWeightLow = lowEdge;
        rangeWeightHigh = highEdge;
        rangeWeightRate = sampleRate;

        // A bin whose range weight is not above 0 ends with a target gain of 1, whatever its
        // medians (see weighBins and targetGain). The range is one stretch of bins.
        weightedFrom = lastBin;
        weightedTo = 0;
        for (int k = 1; k < lastBin; ++k)
            if (! (rangeWeightByBin[(size_t) k] <= 0.0f))
            {
                weightedFrom = std::min (weightedFrom, k);
                weightedTo = k;
            }
    }

    float* target = resonanceTarget.data();
    if (weightedTo < weightedFrom)
    {
        std::fill (target, target + numBins, 1.0f);
        smoothAndApply (1, lastBin, resoAttack, resoRelease, transient, target, resoGain.data(), spectrum);
        return;
    }

    // With a learned profile the detector looks at the signal relative to the noise, so a
    // peak that belongs to the noise itself is not mistaken for a resonance.
    const float* mag = detection.magnitudes;
    const float* noise = detection.noiseProfile;
    const float* detector = mag;
    if (ready)
    {
        detectorInput (numBins, mag, noise, detectionSpectrum.data());
        detector = detectionSpectrum.data();
    }

    float* narrowM = narrowMedian.data();
    float* wideM = wideMedian.data();
    float* contrast = localContrast.data();
    const int* narrowW = neighbourhoodWidth.data();
    const int* wideW = wideNeighbourhoodWidth.data();
    medians.compute (detector, narrowW, wideW, weightedFrom, weightedTo, narrowM, wideM);
    contrastOf (weightedFrom, weightedTo + 1, narrowM, wideM, contrast);

    // Scaled by the median and ~90th percentile of the contrast of every bin. Outside the
    // range the contrasts count only there, and mostly the buckets of their medians show
    // that the scale is the lowest; the medians themselves are then not needed.
    float base = resonancerules::lowestContrastBase;
    float span = juce::jmax (0.1f, resonancerules::lowestContrastTop - resonancerules::lowestContrastBase);
    if (! lowestScaleSettled (detector, contrast))
    {
        medians.compute (detector, narrowW, wideW, 1, weightedFrom - 1, narrowM, wideM);
        medians.compute (detector, narrowW, wideW, weightedTo + 1, lastBin - 1, narrowM, wideM);
        contrastOf (1, weightedFrom, narrowM, wideM, contrast);
        contrastOf (weightedTo + 1, lastBin, narrowM, wideM, contrast);
        contrast[0] = 0.0f;
        contrast[lastBin] = 0.0f;
        resonancerules::contrastScale (contrast, numBins, contrastCopy.data(), base, span);
    }

    const int from = weightedFrom, to = weightedTo + 1;
    std::fill (target, target + numBins, 1.0f);
    weighBins (from, to, detector, narrowM, contrast, rangeWeightByBin.data(), mag, noise, ready,
               amount, base, span, resonanceRatio.data(), target);

    // The power only where a bin is actually pulled down.
    const float* ratio = resonanceRatio.data();
    for (int groupFrom = from; groupFrom < to; groupFrom += weightGroup)
    {
        const int groupTo = std::min (groupFrom + weightGroup, to);
        if (anyWeight (target + groupFrom, groupTo - groupFrom))
            for (int k = groupFrom; k < groupTo; ++k)
                target[k] = resonancerules::targetGain (ratio[k], target[k]);
        else
            std::fill (target + groupFrom, target + groupTo, 1.0f);
    }

    if (tracking)
        applyTracking (from, to, detection, amount, target);

    smoothAndApply (1, lastBin, resoAttack, resoRelease, transient, target, resoGain.data(), spectrum);
}

void ResonanceSuppressor::applyTracking (int from, int to, const Detection& detection, float amount,
                                         float* target) noexcept
{
    // The tracker judges the programme as it is, noise included: a resonance lifts the
    // noise that passes through it as much as the rest. Bins within the noise stay with the
    // noise stage, as they do for the narrow-peak detector.
    trackingDetector.analyse (detection.magnitudes, from, to - 1);
    const float* lift = trackingDetector.lift().data();
    const float* range = rangeWeightByBin.data();
    const float* mag = detection.magnitudes;
    const float* noise = detection.noiseProfile;
    const bool ready = detection.profileReady;
    constexpr float nepersPerDb = 0.11512925f; // ln 10 / 20
    for (int k = from; k < to; ++k)
    {
        const float tracked = fastmath::exp (-nepersPerDb * amount * range[k] * lift[k]);
        const bool withinNoise = ready && mag[k] < 1.5f * noise[k];
        target[k] = withinNoise ? target[k] : std::min (target[k], tracked);
    }
}

bool ResonanceSuppressor::lowestScaleSettled (const float* detector, const float* contrast) noexcept
{
    constexpr int lastBin = numBins - 1;
    const int inside = weightedTo - weightedFrom + 1;
    const int outside = lastBin - 1 - inside;

    int insideBase = 0, insideTop = 0;
    countAtOrBelow (contrast + weightedFrom, inside, resonancerules::lowestContrastBase,
                    resonancerules::lowestContrastTop, insideBase, insideTop);
    // Bins 0 and lastBin have contrast 0.
    int atOrBelowBase = insideBase + 2, atOrBelowTop = insideTop + 2;
    if (! resonancerules::contrastScaleIsLowest (atOrBelowBase + outside, atOrBelowTop + outside))
        return false;

    std::uint16_t* narrowB = narrowBucket.data();
    std::uint16_t* wideB = wideBucket.data();
    const int* narrowW = neighbourhoodWidth.data();
    const int* wideW = wideNeighbourhoodWidth.data();
    coarseMedians.compute (detector, narrowW, wideW, 1, weightedFrom - 1, narrowB, wideB);
    coarseMedians.compute (detector, narrowW, wideW, weightedTo + 1, lastBin - 1, narrowB, wideB);

    const auto count = [&] (int from, int to)
    {
        int base = 0, top = 0;
        for (int k = from; k < to; ++k)
        {
            base += resonancerules::contrastSurelyAtMostBase (narrowB[k], wideB[k]) ? 1 : 0;
            top += resonancerules::contrastSurelyAtMostTop (narrowB[k], wideB[k]) ? 1 : 0;
        }
        atOrBelowBase += base;
        atOrBelowTop += top;
    };
    count (1, weightedFrom);
    count (weightedTo + 1, lastBin);
    return resonancerules::contrastScaleIsLowest (atOrBelowBase, atOrBelowTop);
}
