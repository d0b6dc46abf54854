#pragma once

#include <vector>

// Pure arithmetic of noise-profile learning, kept apart so each piece can be checked alone.
namespace noiselearning
{
// Threshold of hearing at a frequency (Terhardt's approximation, dB SPL), for frequencies
// from 20 Hz up; lower frequencies are taken as 20 Hz.
float hearingThresholdDb (float frequencyHz) noexcept;

// The same threshold as a magnitude in the engine's transform scale, where 96 dB SPL is a
// magnitude of 1024. Bounded to stay finite (and its square too) at ultrasonic frequencies.
float hearingThresholdMagnitude (float frequencyHz) noexcept;

// How much of the hearing threshold a learned profile is raised to: 0.3 in the deep bass
// and the top octave, 1 across the middle, with linear ramps at 100-300 Hz and 8-12 kHz.
float hearingWeight (float frequencyHz) noexcept;

// Index of the lower quartile among `count` values in ascending order.
int lowerQuartileIndex (int count) noexcept;
} // namespace noiselearning

// Learns a noise profile: per-bin statistics of the power of every frame of a pass, turned
// at its end into one noise magnitude per bin - a low percentile of the smoothed power,
// weighted by how steady the bin was, scaled by an over-subtraction factor drawn from the
// same statistics, and never below a weighted threshold of hearing.
//
// How long a pass runs is the caller's business (see LearningCountdown). Audio thread,
// except prepare and reset, which run while no block does. All storage, the history of a
// whole pass included, is allocated by the constructor and prepare.
class NoiseLearner
{
public:
    static constexpr int numBins = 1025;

    NoiseLearner();

    // Smoothing coefficients, history storage and the hearing threshold for this rate.
    void prepare (double sampleRate);

    // Drops a pass and its statistics.
    void reset() noexcept;

    // Starts a pass: the statistics of an earlier one are discarded.
    void begin() noexcept;

    // One frame's analysis spectrum (interleaved complex values, numBins bins).
    void accumulate (const float* spectrum) noexcept;

    // Ends the pass: writes the profile built from its frames into `profile` (numBins
    // values) and returns true, or returns false and leaves `profile` alone when no frame
    // was accumulated. The statistics are cleared either way.
    bool end (float* profile) noexcept;

    // The profile build of `end`, without ending the pass.
    void buildProfile (float* profile) noexcept;

    // Threshold of hearing per bin as a magnitude, for this rate (the noise reduction
    // relaxes its gains where the noise lies under it).
    const std::vector<float>& hearingThreshold() const noexcept { return threshold; }

    // Frames of a whole pass at this rate, with a few to spare; above 192 kHz the most
    // recent frames of a pass are kept.
    static int historyCapacityFor (double sampleRate) noexcept;

    // For inspection.
    int framesAccumulated() const noexcept { return frameCount; }
    int historyFrames() const noexcept { return historyCount; }
    int historyCapacity() const noexcept { return capacity; }
    float overSubtraction() const noexcept { return overSubtractionFactor; }
    float powerSmoothing() const noexcept { return powerSmoothingCoefficient; }
    float statisticsSmoothing() const noexcept { return statSmoothingCoefficient; }

private:
    void allocateHistory();
    void forgetHistory() noexcept;

    double sampleRate = 44100.0;

    // One-pole coefficients per hop (time constants 32.6 ms and 200 ms).
    float powerSmoothingCoefficient = 0.7f;
    float statSmoothingCoefficient = 0.95f;

    int frameCount = 0;
    std::vector<float> smoothedPower, powerMinimum, powerMaximum, powerMean, powerVariance;
    float overSubtractionFactor = 2.0f;
    std::vector<float> threshold;

    // History of each bin's smoothed power over the pass, bin-major (bin k owns the slice
    // [k * capacity, (k + 1) * capacity)). `powerHistory` keeps arrival order as a ring, so
    // the oldest frame can be dropped once the capacity is reached; `powerHistorySorted`
    // keeps the same values in ascending order, so the end of a pass reads its quartile
    // instead of selecting it.
    int capacity = 0;
    int historyCount = 0;
    int historyWritePos = 0;
    std::vector<float> powerHistory, powerHistorySorted;
};
