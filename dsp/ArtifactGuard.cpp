#include "dsp/ArtifactGuard.h"
#include "dsp/FastMath.h"

#include <algorithm>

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
}

void ArtifactGuard::reset() noexcept
{
    std::fill (binPresence.begin(), binPresence.end(), 0.0f);
    unconfirmedFrames = 0;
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
    for (int k = 0; k < numBins; ++k)
    {
        const float noisePower = noiseProfile[k] * noiseProfile[k] + 1e-12f;
        // A syllable's attack shows more of the voice a hop later; an outlier of the noise
        // is as likely to fade as to grow.
        const float higher = select (now[k] < next[k], next[k], now[k]);
        const float lower = select (now[k] < next[k], now[k], next[k]);
        // Bounded far above full presence, so that a bin with no noise in its profile
        // cannot swamp the sliding sum below with rounding.
        const float snrNow = higher * higher / noisePower;
        bins[k] = select (snrNow < maximumGuardSnr, snrNow, maximumGuardSnr);
        own[k] = artifactguard::presenceFromPersistence (lower * lower / noisePower);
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
