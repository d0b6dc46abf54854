#include "dsp/NoiseTracker.h"
#include "dsp/FrameEngine.h"
#include "dsp/NoiseLearning.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float unset = std::numeric_limits<float>::max();

// The minimum of the smoothed power over the window, over the mean power, on steady
// Gaussian noise (measured): the minimum divided by it estimates the mean.
constexpr float minimumOverMean = 0.23f;

// A frame counts as noise at a bin while its smoothed power stays below this many times the
// mean that the minimum implies.
constexpr float presenceThreshold = 4.0f;

// The recursive average is kept within this factor either side of the mean the minimum
// implies: a step of the noise is followed once the window has seen it.
constexpr float boundAroundMinimum = 2.0f;

constexpr float tiny = 1.0e-20f;

// No bin of a frame above this (about -140 dB against a full-scale sine): digital silence.
constexpr float silentMagnitude = 1.0e-4f;

// A magnitude's power, bounded so that no input can leave infinity (or NaN) in the state.
float powerOf (float magnitude) noexcept
{
    const float p = magnitude * magnitude;
    return p < 1.0e30f ? p : 1.0e30f;
}
} // namespace

namespace noisetracking
{
float powerRiseFactor (float dbPerSecond, float hopSeconds) noexcept
{
    return std::pow (10.0f, 0.1f * dbPerSecond * hopSeconds);
}

int framesPerSubWindow (float subWindowSeconds, float hopSeconds) noexcept
{
    return std::max (1, (int) std::lround (subWindowSeconds / std::max (hopSeconds, 1.0e-6f)));
}

int nextBandStart (int start) noexcept
{
    return start + std::max (8, start / 12);
}
} // namespace noisetracking

NoiseTracker::NoiseTracker()
{
    for (auto* v : { &smoothed, &subMinimum, &windowMinimum, &effectiveMinimum, &presence, &noise, &peakAllowance,
                     &estimateMagnitude, &lowerBound, &scratch })
        v->assign ((size_t) numBins, 0.0f);
    ring.assign ((size_t) (numSubWindows * numBins), 0.0f);
    segmentStart.reserve ((size_t) numBins + 1);

    int k = 0;
    while (k < numBins)
    {
        segmentStart.push_back (k);
        k = std::min (numBins, noisetracking::nextBandStart (k));
    }
    segmentStart.push_back (numBins);

    prepare (44100.0);
}

void NoiseTracker::prepare (double sampleRate)
{
    const auto fs = (float) std::max (1.0, sampleRate);
    const float hop = (float) FrameEngine::hopSize / fs;
    powerSmoothing = FrameEngine::smoothingCoefficient (fs, 0.0326f);
    presenceSmoothing = FrameEngine::smoothingCoefficient (fs, 0.02f);
    noiseSmoothing = FrameEngine::smoothingCoefficient (fs, 0.4f);
    sppNoiseSmoothing = FrameEngine::smoothingCoefficient (fs, 0.037f);
    allowanceRise = noisetracking::powerRiseFactor (1.0f, hop);
    fastAllowanceRise = noisetracking::powerRiseFactor (20.0f, hop);
    subWindowFrames = noisetracking::framesPerSubWindow (0.1875f, hop);
    startupFrames = std::max (1, (int) std::lround (2.5f / hop));

    // Like a learned profile, the estimate never lies below what can be heard.
    const float binWidth = fs / (float) FrameEngine::frameSize;
    for (int k = 0; k < numBins; ++k)
    {
        const float f = (float) k * binWidth;
        lowerBound[(size_t) k] = noiselearning::hearingWeight (f) * noiselearning::hearingThresholdMagnitude (f);
    }

    start (nullptr);
}

void NoiseTracker::start (const float* profile) noexcept
{
    framesSeen = 0;
    subWindowFill = 0;
    ringPos = 0;
    std::fill (presence.begin(), presence.end(), 0.0f);

    seeded = profile != nullptr;
    if (! seeded)
    {
        storedSubWindows = 0;
        fastFramesLeft = startupFrames;
        std::fill (subMinimum.begin(), subMinimum.end(), unset);
        std::fill (windowMinimum.begin(), windowMinimum.end(), unset);
        std::fill (peakAllowance.begin(), peakAllowance.end(), 1.0f);
        std::fill (noise.begin(), noise.end(), 0.0f);
        std::fill (estimateMagnitude.begin(), estimateMagnitude.end(), 0.0f);
        return;
    }

    // The profile stands for a window that has seen this noise all along.
    fastFramesLeft = 0;
    storedSubWindows = numSubWindows;
    for (int k = 0; k < numBins; ++k)
    {
        const float magnitude = std::max (0.0f, profile[k]) / profileScale;
        const float power = magnitude * magnitude;
        noise[(size_t) k] = power;
        smoothed[(size_t) k] = power;
        const float minimum = power * minimumOverMean;
        subMinimum[(size_t) k] = minimum;
        windowMinimum[(size_t) k] = minimum;
        effectiveMinimum[(size_t) k] = minimum;
        for (int w = 0; w < numSubWindows; ++w)
            ring[(size_t) (w * numBins + k)] = minimum;
    }
    std::fill (peakAllowance.begin(), peakAllowance.end(), unset);
    updateAllowance (false);
    publish();
}

void NoiseTracker::closeSubWindow() noexcept
{
    float* slot = ring.data() + (size_t) ringPos * numBins;
    std::copy (subMinimum.begin(), subMinimum.end(), slot);
    ringPos = (ringPos + 1) % numSubWindows;
    storedSubWindows = std::min (storedSubWindows + 1, numSubWindows);
    subWindowFill = 0;

    std::copy (ring.begin(), ring.begin() + numBins, windowMinimum.begin());
    for (int w = 1; w < storedSubWindows; ++w)
    {
        const float* m = ring.data() + (size_t) w * numBins;
        for (int k = 0; k < numBins; ++k)
            windowMinimum[(size_t) k] = std::min (windowMinimum[(size_t) k], m[k]);
    }
    std::fill (subMinimum.begin(), subMinimum.end(), unset);
}

void NoiseTracker::updateAllowance (bool fast) noexcept
{
    // The floor of each neighbourhood: the lowest minimum of a bin's segment and the two
    // beside it. A bin's own peak never sets it, since a segment is wider than a partial with
    // its window's leakage.
    const int numSegments = (int) segmentStart.size() - 1;
    float* segmentMinimum = scratch.data();
    for (int s = 0; s < numSegments; ++s)
    {
        float m = unset;
        for (int k = segmentStart[(size_t) s]; k < segmentStart[(size_t) s + 1]; ++k)
            m = std::min (m, effectiveMinimum[(size_t) k]);
        segmentMinimum[s] = m;
    }

    const float rise = fast ? fastAllowanceRise : allowanceRise;
    for (int s = 0; s < numSegments; ++s)
    {
        float floor = segmentMinimum[s];
        if (s > 0)
            floor = std::min (floor, segmentMinimum[s - 1]);
        if (s + 1 < numSegments)
            floor = std::min (floor, segmentMinimum[s + 1]);

        for (int k = segmentStart[(size_t) s]; k < segmentStart[(size_t) s + 1]; ++k)
        {
            const float wanted = effectiveMinimum[(size_t) k] / (floor + tiny);
            float& a = peakAllowance[(size_t) k];
            a = wanted > a ? std::min (wanted, a * rise) : wanted;
            effectiveMinimum[(size_t) k] = std::min (effectiveMinimum[(size_t) k], a * floor);
        }
    }
}

void NoiseTracker::update (const float* magnitudes) noexcept
{
    // Digital silence (a pre-roll, a gap between takes) says nothing about the noise: a
    // minimum of zero would hold the estimate at nothing for a whole window.
    float loudest = 0.0f;
    for (int k = 0; k < numBins; ++k)
        loudest = std::max (loudest, magnitudes[k]);
    if (! (loudest > silentMagnitude))
        return;

    if (method == Method::speechPresenceMmse)
    {
        updateSpeechPresenceMmse (magnitudes);
        return;
    }

    const float a = powerSmoothing;
    const bool first = framesSeen == 0 && ! seeded;

    for (int k = 0; k < numBins; ++k)
    {
        const float p = powerOf (magnitudes[k]);
        const float s = first ? p : a * smoothed[(size_t) k] + (1.0f - a) * p;
        smoothed[(size_t) k] = s;
        subMinimum[(size_t) k] = std::min (subMinimum[(size_t) k], s);
        effectiveMinimum[(size_t) k] = std::min (windowMinimum[(size_t) k], subMinimum[(size_t) k]);
        if (first)
            noise[(size_t) k] = p;
    }

    const bool fast = fastFramesLeft > 0;
    if (fast)
        --fastFramesLeft;
    if (method == Method::minimumControlled)
        updateAllowance (fast);

    const float ap = presenceSmoothing;
    const float ad = noiseSmoothing;
    for (int k = 0; k < numBins; ++k)
    {
        const float p = powerOf (magnitudes[k]);
        const float mean = effectiveMinimum[(size_t) k] * (1.0f / minimumOverMean);
        const float present = smoothed[(size_t) k] > presenceThreshold * mean ? 1.0f : 0.0f;
        const float q = ap * presence[(size_t) k] + (1.0f - ap) * present;
        presence[(size_t) k] = q;

        const float c = ad + (1.0f - ad) * q;
        const float n = c * noise[(size_t) k] + (1.0f - c) * p;
        noise[(size_t) k] = std::clamp (n, mean * (1.0f / boundAroundMinimum), mean * boundAroundMinimum);
    }

    if (++subWindowFill >= subWindowFrames)
        closeSubWindow();

    ++framesSeen;
    publish();
}

void NoiseTracker::updateSpeechPresenceMmse (const float* magnitudes) noexcept
{
    constexpr float xi = 31.622776f; // 15 dB
    const bool first = framesSeen == 0 && ! seeded;
    const float ad = sppNoiseSmoothing;
    for (int k = 0; k < numBins; ++k)
    {
        const float p = powerOf (magnitudes[k]);
        float& n = noise[(size_t) k];
        if (first)
            n = p;
        const float posterior = 1.0f / (1.0f + (1.0f + xi) * std::exp (-p / (n + tiny) * (xi / (1.0f + xi))));
        float& mean = presence[(size_t) k];
        mean = 0.9f * mean + 0.1f * posterior;
        const float q = mean > 0.99f ? std::min (posterior, 0.99f) : posterior;
        n = ad * n + (1.0f - ad) * ((1.0f - q) * p + q * n);
    }
    ++framesSeen;
    publish();
}

void NoiseTracker::publish() noexcept
{
    for (int k = 0; k < numBins; ++k)
    {
        const float n = noise[(size_t) k];
        const float m = std::isfinite (n) ? profileScale * std::sqrt (std::max (n, 0.0f)) : 0.0f;
        estimateMagnitude[(size_t) k] = std::max (m, lowerBound[(size_t) k]);
    }
}
