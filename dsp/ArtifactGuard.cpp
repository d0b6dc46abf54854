#include "dsp/ArtifactGuard.h"
#include "dsp/FastMath.h"
#include "dsp/FrameEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
// A neighbourhood of 8 bins either side (about 190 Hz at 48 kHz) holds a voice's partial or
// two wherever the voice sounds, while the mean of 16 bins of steady noise, each the higher
// of two frames, stays within a small margin of its expectation. Presence rises from none
// at a mean SNR of 1.8 to full at 2.8; the frame counts as sounding once a tenth of its bins
// do. A bin also vouches for itself when its SNR stays above 8 (full at 12) in both frames,
// which steady noise almost never does twice and a voice's partial does. An onset in a
// frame that sounds at least a fifth (2 % of its bins) lets it and the next frame pass
// unconfirmed; a noise-only frame whose loud low bins rise stays guarded. Chosen by
// measurement (docs/artifact-guard.md).
constexpr int numBins = ArtifactGuard::numBins;
constexpr int guardRadius = 8;
constexpr float presenceStartSnr = 1.8f, presenceFullSnr = 2.8f;
constexpr float persistenceStartSnr = 8.0f, persistenceFullSnr = 12.0f;
constexpr float framePresenceShare = 0.1f;
constexpr float onsetFramePresence = 0.2f;
constexpr int onsetUnconfirmedFrames = 2;
constexpr float maximumGuardSnr = 1.0e6f;

// A swell of the noise lifts every bin by about the same factor; a voice or an instrument
// lifts some bins far above the rest. The median SNR over the bins follows the first and
// hardly the second; against its own slow mean (about 4 s at 48 kHz), the share by which it
// lies above is the noise's own rise, and the SNRs the guard judges are taken relative to it.
constexpr float baselineSeconds = 4.27f;
// A partial with vibrato moves a bin from frame to frame: its persistence is looked for in
// the bin's immediate neighbours too, and over a few frames (about 60 ms at 48 kHz) at a
// lower SNR than a two-frame persistence needs (3, full at 6).
constexpr float heldSeconds = 0.0656f;
constexpr float heldStartSnr = 3.0f, heldFullSnr = 6.0f;

using fastmath::select;

// jlimit (0, 1, v), NaN passing through as there.
inline float clampToUnit (float v) noexcept
{
    return select (1.0f < v, 1.0f, select (v < 0.0f, 0.0f, v));
}
} // namespace

namespace artifactguard
{
float presenceFromNeighbours (float meanNeighbourSnr) noexcept
{
    return clampToUnit ((meanNeighbourSnr - presenceStartSnr) / (presenceFullSnr - presenceStartSnr));
}

float presenceFromPersistence (float lowerSnr) noexcept
{
    return clampToUnit ((lowerSnr - persistenceStartSnr) / (persistenceFullSnr - persistenceStartSnr));
}
} // namespace artifactguard

ArtifactGuard::ArtifactGuard()
{
    ownPresence.assign ((size_t) numBins, 0.0f);
    binPresence.assign ((size_t) numBins, 0.0f);
    instantSnr.assign ((size_t) (numBins + 2 * guardRadius + 1), 0.0f);
    nowSnr.assign ((size_t) numBins + 2, 0.0f);
    held.assign ((size_t) numBins, 0.0f);
    sorted.assign ((size_t) numBins - 1, 0.0f);
    nextSnr.assign ((size_t) numBins + 2, 0.0f);
    prepare (48000.0);
}

void ArtifactGuard::prepare (double sampleRate)
{
    baselineSmoothing = FrameEngine::smoothingCoefficient ((float) sampleRate, baselineSeconds);
    heldSmoothing = FrameEngine::smoothingCoefficient ((float) sampleRate, heldSeconds);
    reset();
}

void ArtifactGuard::reset() noexcept
{
    std::fill (binPresence.begin(), binPresence.end(), 0.0f);
    unconfirmedFrames = 0;
    baseline = 0.0f;
    baselineKnown = false;
    std::fill (held.begin(), held.end(), 0.0f);
}

float ArtifactGuard::noiseRise() noexcept
{
    // Bin 0 takes no part, as in the frame's presence.
    std::copy (instantSnr.begin() + guardRadius + 1, instantSnr.begin() + guardRadius + numBins, sorted.begin());
    const auto middle = sorted.begin() + (long) (sorted.size() / 2);
    std::nth_element (sorted.begin(), middle, sorted.end());
    const float median = std::log (std::max (*middle, 1.0e-9f));
    if (! baselineKnown)
    {
        baseline = median;
        baselineKnown = true;
    }
    baseline = baselineSmoothing * baseline + (1.0f - baselineSmoothing) * median;
    return std::max (1.0f, std::exp (median - baseline));
}

float ArtifactGuard::estimate (const Frame& frame) noexcept
{
    // Without a next frame both frames are this one.
    const float* __restrict now = frame.magnitudes;
    const float* __restrict next = frame.nextMagnitudes != nullptr ? frame.nextMagnitudes : frame.magnitudes;
    const float* __restrict noiseProfile = frame.noiseProfile;
    // The SNRs lie between zeros as wide as the sliding sum's reach, so that the sum slides
    // past the edges of the spectrum without a test (adding or taking away zero leaves it
    // as it was).
    float* __restrict bins = instantSnr.data() + guardRadius;
    float* __restrict own = ownPresence.data();
    float* __restrict snrNow = nowSnr.data() + 1;
    float* __restrict snrNext = nextSnr.data() + 1;
    for (int k = 0; k < numBins; ++k)
    {
        const float noisePower = noiseProfile[k] * noiseProfile[k] + 1e-12f;
        // Bounded far above full presence, so that a bin with no noise in its profile
        // cannot swamp the sliding sum below with rounding.
        const float a = now[k] * now[k] / noisePower, b = next[k] * next[k] / noisePower;
        snrNow[k] = select (a < maximumGuardSnr, a, maximumGuardSnr);
        snrNext[k] = select (b < maximumGuardSnr, b, maximumGuardSnr);
        // A syllable's attack shows more of the voice a hop later; an outlier of the noise
        // is as likely to fade as to grow.
        bins[k] = select (snrNow[k] < snrNext[k], snrNext[k], snrNow[k]);
    }

    const float scale = 1.0f / noiseRise();
    for (int k = 0; k < numBins; ++k)
        bins[k] *= scale;

    for (int k = 0; k < numBins; ++k)
    {
        const float nearNow = std::max ({ snrNow[k - 1], snrNow[k], snrNow[k + 1] });
        const float nearNext = std::max ({ snrNext[k - 1], snrNext[k], snrNext[k + 1] });
        const float lower = std::min (nearNow, nearNext) * scale;
        held[(size_t) k] = heldSmoothing * held[(size_t) k] + (1.0f - heldSmoothing) * lower;
        own[k] = std::max (artifactguard::presenceFromPersistence (lower),
                           clampToUnit ((held[(size_t) k] - heldStartSnr) / (heldFullSnr - heldStartSnr)));
    }

    // A sliding sum over the neighbourhood, which the edges of the spectrum cut short. Only
    // the sum itself goes bin by bin; the rest runs over whole vectors of bins.
    auto& presence = binPresence;
    double sum = 0.0; // the window slides over 1025 bins: no drift from adding and removing
    for (int k = 0; k <= guardRadius; ++k)
        sum += bins[k];
    for (int k = 0; k < numBins; ++k)
    {
        presence[(size_t) k] = (float) (sum - bins[k]);
        sum += bins[k + guardRadius + 1];
        sum -= bins[k - guardRadius];
    }

    for (int k = 0; k < numBins; ++k)
    {
        const int from = std::max (0, k - guardRadius), to = std::min (numBins - 1, k + guardRadius);
        const float neighbours = presence[(size_t) k] / (float) (to - from);
        presence[(size_t) k] = std::max (artifactguard::presenceFromNeighbours (neighbours), ownPresence[(size_t) k]);
    }

    float total = 0.0f;
    for (int k = 1; k < numBins; ++k)
        total += presence[(size_t) k];
    const float framePresence = clampToUnit (total / ((float) (numBins - 1) * framePresenceShare));

    // The first frames of a syllable's attack show too little of it for the neighbourhood
    // to vouch, even a hop later; a broadband onset does.
    const bool onset = std::max (frame.transient, frame.nextTransient) > 0.0f;
    if (onset && framePresence >= onsetFramePresence)
        unconfirmedFrames = onsetUnconfirmedFrames;
    if (unconfirmedFrames > 0)
    {
        --unconfirmedFrames;
        std::fill (presence.begin(), presence.end(), 1.0f);
        return 1.0f;
    }
    return framePresence;
}

void ArtifactGuard::limitGains (int start, int count, const float* __restrict floor, float* __restrict gain) const noexcept
{
    const float* __restrict presence = binPresence.data() + start;
    for (int k = 0; k < count; ++k)
    {
        const float bounded = select (gain[k] < 1.0f, gain[k], 1.0f);
        gain[k] = select (gain[k] > floor[k], floor[k] + presence[k] * (bounded - floor[k]), gain[k]);
    }
}
