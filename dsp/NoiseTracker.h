#pragma once

#include <vector>

// Pure arithmetic of the running noise estimate, kept apart so each piece can be checked alone.
namespace noisetracking
{
// Per-frame factor by which a power ratio may grow to rise by `dbPerSecond`, at this hop.
float powerRiseFactor (float dbPerSecond, float hopSeconds) noexcept;

// Frames of one sub-window of the minimum search: at least one.
int framesPerSubWindow (float subWindowSeconds, float hopSeconds) noexcept;

// First bin of the neighbourhood segment after the one starting at `start`: enough bins to
// reach past a partial's main lobe, leakage and vibrato, growing with frequency (about 8 %).
int nextBandStart (int start) noexcept;
} // namespace noisetracking

// A noise estimate per bin that follows the noise frame by frame, in the scale of a learned
// noise profile, so that the gain rule's floors and relaxations act as they do on one.
//
// Method: a minimum search over the smoothed power (a window of eight sub-windows, about
// 1.5 s) gives each bin a floor that speech and notes cannot hold up for long; a frame
// counts as noise where its smoothed power stays within a few times that floor, and only
// such frames move a recursive average of the power (a presence-weighted update, which keeps
// the estimate's spread low). The average is kept within a band around the floor, so a step
// of the noise up or down is followed once the window has seen it.
//
// What keeps the programme out: a bin's floor may stand above the floor of its neighbourhood
// in frequency only by an allowance that grows slowly (1 dB a second). A held note or tone
// is a narrow peak, so its bins' floors can rise only that slowly; broadband noise lifts the
// neighbourhood together and passes at once. From a learned profile the allowance starts at
// the profile's own peaks (a fan's tones); with nothing learned it may follow quickly for the
// first seconds, so steady tonal noise present from the start is taken in.
//
// Audio thread, except prepare, which runs while no block does. Allocation-free after
// prepare.
class NoiseTracker
{
public:
    static constexpr int numBins = 1025;
    static constexpr int numSubWindows = 8;

    NoiseTracker();

    // The method above, and two alternatives it was measured against (benches only): the same
    // without the allowance, and the speech-presence-probability MMSE update (a fixed a priori
    // SNR of 15 dB, equal priors, a guard against stagnation), which has no minimum search.
    enum class Method
    {
        minimumControlled,
        minimumControlledWithoutAllowance,
        speechPresenceMmse
    };
    void setMethod (Method m) noexcept { method = m; }

    // Coefficients, the neighbourhood segments and the hearing bound for this rate.
    void prepare (double sampleRate);

    // Starts afresh: from `profile` (numBins magnitudes in the profile scale) when given,
    // otherwise from the signal of the next frames.
    void start (const float* profile) noexcept;

    // One frame's magnitudes (numBins). Starts from the signal if not started.
    void update (const float* magnitudes) noexcept;

    // Whether there is an estimate to read (seeded, or at least one frame seen).
    bool hasEstimate() const noexcept { return framesSeen > 0 || seeded; }

    // The running estimate as magnitudes in the scale of a learned profile (numBins values).
    const float* estimate() const noexcept { return estimateMagnitude.data(); }

    // A learned profile's magnitude over the square root of the mean noise power, on steady
    // Gaussian noise (measured: the learned profile is a raised low percentile).
    static constexpr float profileScale = 1.13f;

    // For inspection.
    const std::vector<float>& noisePower() const noexcept { return noise; }
    const std::vector<float>& minimumPower() const noexcept { return effectiveMinimum; }
    const std::vector<float>& allowance() const noexcept { return peakAllowance; }

private:
    void closeSubWindow() noexcept;
    void updateAllowance (bool fast) noexcept;
    void publish() noexcept;

    Method method = Method::minimumControlled;
    void updateSpeechPresenceMmse (const float* magnitudes) noexcept;
    float sppNoiseSmoothing = 0.75f;  // the alternative's noise update (about 37 ms)

    float powerSmoothing = 0.72f;    // the smoothed power (32.6 ms, as a learning pass's)
    float presenceSmoothing = 0.5f;  // the presence per bin (20 ms)
    float noiseSmoothing = 0.97f;    // the recursive average on noise frames (0.4 s)
    float allowanceRise = 1.0f;      // per frame, for 1 dB a second
    float fastAllowanceRise = 1.0f;  // per frame, for 20 dB a second
    int subWindowFrames = 18;
    int startupFrames = 200;         // frames of quick allowance when nothing was learned

    int framesSeen = 0;
    int subWindowFill = 0;
    int storedSubWindows = 0;
    int ringPos = 0;
    bool seeded = false;
    int fastFramesLeft = 0;

    std::vector<float> smoothed, subMinimum, windowMinimum, ring; // ring: numSubWindows x numBins
    std::vector<float> effectiveMinimum, presence, noise, peakAllowance;
    std::vector<float> estimateMagnitude, lowerBound;
    std::vector<int> segmentStart; // first bin of each segment, and numBins at the end
    std::vector<float> scratch;    // the segments' minima
};
