#pragma once

#include <vector>

// Pure arithmetic of the artifact guard, kept apart so each piece can be checked alone.
namespace artifactguard
{
// Presence of signal at a bin, 0..1, from the mean a-posteriori SNR of its neighbours (the
// bin itself left out, so that an outlier cannot vouch for itself), each neighbour taken at
// the higher of this frame and the next.
float presenceFromNeighbours (float meanNeighbourSnr) noexcept;

// Presence of signal at a bin from its own a-posteriori SNR, taken at the lower of this frame
// and the next: a partial that lasts vouches for itself.
float presenceFromPersistence (float lowerSnr) noexcept;
} // namespace artifactguard

// Keeps isolated outliers of the noise ("musical noise") at the gain floor: per bin, how
// much signal its neighbourhood in frequency, in this frame or the next, or the bin itself
// (or its immediate neighbours) in both frames or over a few frames, shows; per frame, how
// much of it sounds, and whether a broadband onset lets it pass unconfirmed. All SNRs are
// taken relative to how far the noise as a whole has risen above its slow baseline, so that
// a swell of the noise is not taken for signal. The gain rule then keeps only that share of a gain's rise above its
// floor.
//
// Audio thread, except construction and reset, which run while no block does.
// Allocation-free after construction.
class ArtifactGuard
{
public:
    static constexpr int numBins = 1025;

    ArtifactGuard();

    void reset() noexcept;

    // Sets the smoothing times for the rate (48 kHz until called). Not on the audio thread.
    void prepare (double sampleRate);

    // What the guard reads of a frame: its magnitudes, the next frame's (or null: both
    // frames are this one), the noise profile in the magnitudes' scale (numBins each), and
    // the two frames' onset measures.
    struct Frame
    {
        const float* magnitudes;
        const float* nextMagnitudes;
        const float* noiseProfile;
        float transient;
        float nextTransient;
    };

    // The per-bin presence of signal (0..1) for this frame; returns the frame's (1 while an
    // onset lets frames pass unconfirmed).
    float estimate (const Frame& frame) noexcept;

    // Above its floor a gain keeps only the share of its rise that the presence around it
    // allows: bins start..start + count - 1, floor and gain relative to start.
    void limitGains (int start, int count, const float* floor, float* gain) const noexcept;

    // Of the last estimated frame.
    const std::vector<float>& presence() const noexcept { return binPresence; }

private:
    std::vector<float> instantSnr, ownPresence, binPresence; // the SNRs with zeros either side
    // How far the noise has risen above its slow baseline (1 when not), from the median of
    // this frame's SNRs; moves the baseline on.
    float noiseRise() noexcept;

    std::vector<float> nowSnr, nextSnr; // this frame's and the next one's SNRs, a zero either side
    std::vector<float> held, sorted;    // each bin's persistence over a few frames; the median's scratch
    float baseline = 0.0f;              // log of the median SNR, slowly smoothed
    bool baselineKnown = false;
    float baselineSmoothing = 0.0f, heldSmoothing = 0.0f;
    int unconfirmedFrames = 0; // frames still to pass unconfirmed after an onset
};
