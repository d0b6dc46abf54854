#pragma once

#include "dsp/HumTracker.h"

#include <array>

// Removes mains hum from one channel's frames before any other stage sees them. It searches
// for hum at 50 and at 60 Hz at once, locks onto one when its harmonics have held a steady
// frequency and phase for long enough, and from then on subtracts that tracker's model of the
// hum (each harmonic at its own measured amplitude) from every frame.
//
// What is not hum must not lock: a note or a drum near 50-60 Hz lasts a few seconds at most,
// and the further its pitch lies from the nominal mains frequency, the longer the evidence
// must hold (about 1 s at the nominal frequency, 2.25 s at 0.5 % off it, 6 s at 2 %): a held
// G1 (49.0 Hz) is a note, not hum, until it has lasted far longer than notes do.
//
// The frame's bins must resolve the harmonics of 50 Hz: up to 60 kHz they lie two bins or
// more apart; above that (88.2 kHz and up) the fit drifts, and the stage leaves the frames
// alone rather than lock onto a wrong frequency.
//
// Audio thread only, after prepare; nothing here allocates.
class HumRemover
{
public:
    // Message thread.
    void prepare (double sampleRate);
    void reset() noexcept;

    // Estimates from the frame's spectrum (interleaved complex bins) and subtracts the hum
    // found, in place.
    void process (float* spectrum) noexcept;

    // For inspection.
    bool isLocked() const noexcept { return locked >= 0; }
    float removalGain() const noexcept { return gate; }
    const HumTracker& tracker (int index) const noexcept { return trackers[(size_t) index]; }
    const HumTracker* lockedTracker() const noexcept { return locked >= 0 ? &trackers[(size_t) locked] : nullptr; }

    // How long the evidence must hold before a lock, for a fundamental this far (a fraction)
    // from its nominal frequency.
    static float secondsToLock (float deviation) noexcept;

    static constexpr double highestRate = 60000.0;
    bool isActive() const noexcept { return active; }

private:
    void search (const float* spectrum) noexcept;
    void watchLock (const float* spectrum) noexcept;

    std::array<HumTracker, 2> trackers; // 50 Hz and 60 Hz
    std::array<float, 2> heldSeconds {}, heldHz {};
    int locked = -1;  // the tracker locked onto, if any
    int removing = -1; // the tracker whose model is subtracted (the locked one, or the last while its removal fades)
    float gate = 0.0f; // fades the removal in and out
    float weakSeconds = 0.0f;
    float levelAtLock = 0.0f;
    float hopSeconds = 512.0f / 48000.0f;
    bool active = true;
};
