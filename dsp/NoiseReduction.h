#pragma once

#include "dsp/ArtifactGuard.h"

#include <array>
#include <vector>

// Pure arithmetic of the spectral noise reduction, kept apart so each piece can be checked
// alone.
namespace noisereduction
{
// Critical-band rate in Bark at a frequency in Hz (Zwicker).
float barkRate (float frequencyHz) noexcept;

// Highest gain floor of a bin: 0.05 up to 3 kHz, rising linearly to 0.35 at 8 kHz and above.
float floorCeilingAt (float frequencyHz) noexcept;

// Highest bin that is never reduced: the bin of 50 Hz.
int lowBinLimitFor (double sampleRateHz) noexcept;

// Weight with which the energy of Bark band `from` masks band `to`: 10 dB per Bark towards
// higher bands, 27 dB per Bark towards lower ones, 1 for the band itself.
float spreadingWeight (int to, int from) noexcept;
} // namespace noisereduction

// Attenuates the noise of a frame against a learned noise profile: a log-spectral amplitude
// gain per bin from a decision-directed SNR estimate, bounded below by a frequency- and
// SNR-dependent floor, lifted during onsets and where the noise is inaudible or masked,
// and blended with unity by the noise amount. Bins up to 50 Hz are never reduced.
//
// Audio thread, except prepare and reset, which run while no block does. Allocation-free
// after construction.
class NoiseReducer
{
public:
    static constexpr int numBins = 1025;
    static constexpr int numBarkBands = 25;

    NoiseReducer();

    // Coefficients and frequency tables for this rate.
    void prepare (double sampleRate);

    // The per-bin state back to its start: no decision-directed memory, the floors at
    // their ceilings.
    void reset() noexcept;

    // The masking threshold of a frame from its magnitudes (numBins values); every frame,
    // also when the gain rule does not run.
    void computeMaskingThreshold (const float* magnitudes) noexcept;

    // What the gain rule reads of the current frame besides its own state.
    struct Frame
    {
        const float* magnitudes;       // numBins, before reduction
        const float* noiseProfile;     // numBins, in the magnitudes' scale
        const float* hearingThreshold; // numBins, as magnitudes
        float transient;               // 0..1, how much of the frame is an onset
        float blockEnvelope;           // peak envelope of the recent input blocks
        // The next frame's magnitudes (numBins), when the caller has held this frame back
        // a frame: the guard then also asks the next frame whether a rise persists.
        const float* nextMagnitudes = nullptr;
        float nextTransient = 0.0f; // the next frame's onset measure, with nextMagnitudes
    };

    // Reduces bins 0..numBins - 1 of `spectrum` (interleaved complex values) in place. In
    // the delta monitor (`delta`) the inaudibility and masking relaxations are left out, so
    // the removed part shows what the gain rule itself removes, and an amount of 0 changes
    // nothing while the state still follows the signal.
    //
    // With the artifact guard (`guard`) a bin's gain rises above its floor only as far as its
    // neighbours in frequency, in this frame or the next (`Frame::nextMagnitudes`), or the
    // bin itself in both frames, show signal, and the onset lift acts only as far as the
    // frame does: a lone outlier of the noise, which the rule alone lets through for a frame
    // or two (musical noise), stays at the floor, while the bins of a real partial or onset
    // confirm one another. A sounding frame with a broadband onset, in it or in the next
    // frame, passes unconfirmed together with the frame after it, so that a syllable's attack
    // is not held to what its first frames show. Without the guard the rule is exactly as it
    // always was.
    void process (float* spectrum, const Frame& frame, float noiseAmount, bool delta, bool guard = false) noexcept;

    // For inspection.
    const std::vector<float>& maskingThreshold() const noexcept { return masking; }
    const std::vector<float>& smoothedSnr() const noexcept { return snr; }
    const std::vector<float>& previousGain() const noexcept { return lastGain; }
    const std::vector<float>& previousMagnitude() const noexcept { return lastMagnitude; }
    const std::vector<float>& floorCeiling() const noexcept { return ceiling; }
    const std::vector<float>& signalPresence() const noexcept { return artifactGuard.presence(); } // of the last guarded frame
    int lowBinLimit() const noexcept { return lastUnreducedBin; }
    int barkBandFirst (int band) const noexcept { return bandFirst[(size_t) band]; }
    int barkBandLast (int band) const noexcept { return bandLast[(size_t) band]; }
    float decisionDirectedSmoothing() const noexcept { return ddSmoothing; }
    float snrSmoothing() const noexcept { return snrSmoothingCoefficient; }

private:
    // One-pole coefficients per hop: the decision-directed weight (575 ms) and the smoothed
    // SNR (2 s).
    float ddSmoothing = 0.98f;
    float snrSmoothingCoefficient = 0.995f;

    std::vector<float> snr, lastGain, lastMagnitude;
    std::vector<float> masking;
    ArtifactGuard artifactGuard;
    std::array<int, numBarkBands> bandFirst {}, bandLast {};
    std::vector<float> ceiling;
    int lastUnreducedBin = 0; // bins 0..this pass unchanged
};
