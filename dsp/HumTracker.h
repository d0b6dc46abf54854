#pragma once

#include <array>
#include <utility>
#include <vector>

// Follows the mains hum of one nominal frequency (50 or 60 Hz) through the engine's frames:
// its fundamental within a few per cent of the nominal, and each harmonic's complex
// amplitude, estimated on its own. A model of the hum is kept as one complex amplitude per
// harmonic against the tracked fundamental's phase; each frame, the bins around every
// harmonic are compared with the model's closed-form spectrum (ToneKernel) and the
// difference nudges the amplitude (least squares over a sliding, exponential window of
// frames). What lies between the harmonics, and anything that does not hold a steady
// frequency and phase for long, hardly moves the model.
//
// The fundamental is followed from the rotation of the harmonics between frames (lag
// products averaged over frames), which does not wrap for offsets of a few per cent.
//
// Audio thread only, after prepare; nothing here allocates.
class HumTracker
{
public:
    static constexpr int maxHarmonics = 64;
    static constexpr int span = 4; // bins each side of a harmonic that its estimate uses

    // Message thread.
    void prepare (double sampleRate, float nominalHz);
    void reset() noexcept;

    // Estimates from one frame's spectrum (interleaved complex bins, not changed).
    void analyse (const float* spectrum) noexcept;

    // Whether the caller has locked onto this tracker's hum: the fundamental is then followed
    // from the model's own turning instead of the frames' lag products.
    void setLocked (bool isLocked) noexcept { locked = isLocked; }

    // Subtracts `gain` times the model (every harmonic up to `alwaysHz`, and those above it
    // that stand clear of their noise) from a spectrum.
    void subtract (float* spectrum, float gain) const noexcept;

    // Evidence for hum: the lag-product coherence of the low harmonics (0..1), its level, the
    // fundamental and how far the harmonics still rotate against it.
    float coherence() const noexcept { return coherenceNow; }
    float coherentLevel() const noexcept { return coherentLevelNow; }
    float fundamentalHz() const noexcept { return f0; }
    float nominalHz() const noexcept { return nominal; }
    float residualOffsetHz() const noexcept { return residualOffset; }
    int harmonicsTracked() const noexcept { return numHarmonics; }
    float harmonicAmplitude (int h) const noexcept; // |amplitude| of harmonic h (1-based)

    static constexpr float alwaysHz = 1000.0f;
    static constexpr float ceilingHz = 2000.0f;
    static constexpr float rangeFraction = 0.025f; // how far the fundamental may wander

private:
    struct Harmonic
    {
        float cRe = 0, cIm = 0;         // complex amplitude against the phase h * phi
        float lagRe = 0, lagIm = 0;     // averaged m(t) conj (m(t-1))
        float power = 0;                // averaged |m|^2
        float noise = 0;                // averaged |correction|^2
        float prevRe = 0, prevIm = 0;   // last frame's measurement
    };

    void computeKernels() noexcept;
    void addModel (float* target, int h, float aRe, float aIm, float scale) const noexcept;
    bool standsClear (const Harmonic& hm) const noexcept;
    void followFundamental() noexcept;

    double rate = 48000.0;
    float hopSeconds = 512.0f / 48000.0f;
    float nominal = 50.0f, f0 = 50.0f;
    float phase = 0.0f; // the fundamental's phase at the frame's first sample

    float modelStep = 0.0f, statsStep = 0.0f, followStep = 0.0f, lockedFollowStep = 0.0f; // per-frame one-pole steps
    bool locked = false;
    int maxBin = 0;       // the highest bin a harmonic's span may reach
    int numHarmonics = 0; // harmonics estimated this frame
    int alwaysCount = 0;  // of which these are always subtracted
    int extraCount = 0;   // harmonics above alwaysHz currently followed

    float coherenceNow = 0.0f, coherentLevelNow = 0.0f, residualOffset = 0.0f;

    std::array<Harmonic, maxHarmonics> harmonics {};

    // This frame's kernels: per harmonic, 2 * span + 1 bins from firstBin (main lobe and its
    // mirror image from the negative frequency), and the rotation e^(j h phi).
    static constexpr int spanBins = 2 * span + 1;
    std::array<int, maxHarmonics> firstBin {}, binCount {};
    std::array<bool, maxHarmonics> hasImage {};
    std::array<float, maxHarmonics> kernelNorm {}, rotRe {}, rotIm {}, turnRe {}, turnIm {};
    std::array<std::pair<float, float>, maxHarmonics> correction {}; // this frame's fit against the model
    std::vector<float> kernelRe, kernelIm, imageRe, imageIm;

    std::vector<float> model; // interleaved complex, bins 0..maxBin
};
