#pragma once

#include "dsp/CoarseMedian.h"
#include "dsp/ResonanceTracker.h"
#include "dsp/SlidingMedian.h"

#include <cstdint>

#include <vector>

// Pure arithmetic of the resonance stage, kept apart so each rule can be checked alone.
namespace resonancerules
{
// Half-width in bins of the narrow neighbourhood of a bin: 3 up to bin 19, one more every
// five bins, 48 from bin 240 on. Independent of the sample rate.
int narrowHalfWidth (int bin) noexcept;

// The wide neighbourhood is twice as wide, at most 96 bins each side.
int wideHalfWidth (int bin) noexcept;

// How much a bin at frequency f lies inside the range lo..hi: 1 inside, fading to 0 over the
// third of an octave below lo (down to 0.794 lo) and above hi (up to 1.26 hi).
float rangeWeight (float frequency, float lowEdge, float highEdge) noexcept;

// 0 for a bin up to 1.2 times its narrow median, rising to 1 at 1.5 times.
float prominenceWeight (float ratio) noexcept;

// The contrast weight's base and span from the n local contrasts (n > 922): with c50 the
// value at ascending position 512 and c90 the one at 922, base = max (0.2, c50) and
// span = max (0.1, max (base + 0.4, c90) - base). `scratch` holds n floats.
void contrastScale (const float* contrast, int n, float* scratch, float& base, float& span) noexcept;

// The lowest scale, which most frames have: base 0.2 and span 0.4. It is the scale whatever
// the other contrasts are once atOrBelowBase contrasts are known to be at most 0.2 and
// atOrBelowTop at most 0.6 (of 1025).
constexpr int contrastMedianAt = 512, contrastNinetiethAt = 922;
constexpr float lowestContrastBase = 0.2f;
constexpr float lowestContrastTop = lowestContrastBase + 0.4f;
bool contrastScaleIsLowest (int atOrBelowBase, int atOrBelowTop) noexcept;

// Whether a bin's contrast (wide - narrow) / (wide + 1e-10) is surely at most
// lowestContrastBase (or lowestContrastTop), from the CoarseMedian buckets of its narrow and
// wide medians alone. False when the buckets cannot tell.
bool contrastSurelyAtMostBase (int narrowBucket, int wideBucket) noexcept;
bool contrastSurelyAtMostTop (int narrowBucket, int wideBucket) noexcept;

// Target gain for a bin `ratio` times its narrow median, with the product of all weights and
// the amount as exponent: pulls the bin towards 1.2 times its median, by at most 20 dB.
float targetGain (float ratio, float weight) noexcept;
} // namespace resonancerules

// Pulls narrow spectral peaks inside a frequency range towards the median of their
// neighbourhood: the more a bin stands out, the larger the amount, the more local contrast
// its neighbourhood shows and the better it lies inside the range, the more it is pulled
// down (by at most 20 dB). The gains are smoothed over frames (faster falling than rising)
// and lifted during onsets.
//
// Audio thread, except prepare and reset, which run while no block does. Allocation-free
// after construction.
class ResonanceSuppressor
{
public:
    static constexpr int numBins = 1025;

    ResonanceSuppressor();

    // Smoothing coefficients and neighbourhood widths for this rate.
    void prepare (double sampleRate);

    // Every smoothed gain back to 1.
    void reset() noexcept;

    // What the detector reads: the magnitudes of the current frame, and the noise profile,
    // against which it judges the frame when one is ready.
    struct Detection
    {
        const float* magnitudes;   // numBins
        const float* noiseProfile; // numBins; read only when profileReady
        bool profileReady;
    };

    // Scales bins 1..numBins - 2 of `spectrum` (interleaved complex values; the detector
    // may look at a later frame than the one it changes). amount 0..1; transient 0..1
    // passes that share of the frame unattenuated; lowEdge and highEdge bound the range in Hz.
    // With `tracking`, resonances found by their persistence and width (ResonanceTracker)
    // are pulled down as well; off, the stage never touches the tracker.
    void process (float* spectrum, const Detection& detection, float amount, float transient,
                  float lowEdge, float highEdge, bool tracking = false) noexcept;

    // The tracking detector, for inspection and for benches that compare its settings
    // (not while a block runs).
    ResonanceTracker& tracker() noexcept { return trackingDetector; }

    // For inspection.
    const std::vector<float>& gains() const noexcept { return resoGain; }
    const std::vector<float>& detectorSpectrum() const noexcept { return detectionSpectrum; }
    float attack() const noexcept { return resoAttack; }
    float release() const noexcept { return resoRelease; }

private:
    double sampleRate = 44100.0;

    // One-pole coefficients per hop while a gain falls (71.5 ms) and while it rises (139 ms).
    float resoAttack = 0.85f;
    float resoRelease = 0.92f;

    std::vector<int> neighbourhoodWidth = std::vector<int> ((size_t) numBins, 3);
    std::vector<int> wideNeighbourhoodWidth = std::vector<int> ((size_t) numBins, 6);
    std::vector<float> detectionSpectrum = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> narrowMedian = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> wideMedian = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> localContrast = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> contrastCopy = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> resoGain = std::vector<float> ((size_t) numBins, 1.0f);
    SlidingMedian medians { numBins };
    CoarseMedian coarseMedians { numBins };
    std::vector<std::uint16_t> narrowBucket = std::vector<std::uint16_t> ((size_t) numBins, 0);
    std::vector<std::uint16_t> wideBucket = std::vector<std::uint16_t> ((size_t) numBins, 0);

    ResonanceTracker trackingDetector;
    bool trackingWasOn = false;

    // Lowers the targets of bins from .. to - 1 to what the tracker's lifts ask for.
    void applyTracking (int from, int to, const Detection& detection, float amount, float* target) noexcept;

    // Whether the contrast scale is surely the lowest, from the exact contrasts inside the
    // range and bounds on the medians outside it.
    bool lowestScaleSettled (const float* detector, const float* contrast) noexcept;

    // Per-bin scratch, and the range weight of every bin, worked out again only when an
    // edge or the sample rate differs from the ones it was made for.
    std::vector<float> resonanceRatio = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> resonanceTarget = std::vector<float> ((size_t) numBins, 1.0f);
    std::vector<float> rangeWeightByBin = std::vector<float> ((size_t) numBins, 0.0f);
    float rangeWeightLow = -1.0f, rangeWeightHigh = -1.0f;
    double rangeWeightRate = 0.0;
    int weightedFrom = 1, weightedTo = 0; // the bins with a range weight above 0; none when to < from
};
