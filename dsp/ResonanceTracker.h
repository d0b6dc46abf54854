#pragma once

#include <vector>

// Pure arithmetic of the tracking detector, kept apart so each rule can be checked alone.
namespace resonancetracking
{
// Half-width in bins of the neighbourhood the baseline level of a bin is taken from: wide
// enough at every frequency that a resonance's skirt fills only a part of it.
int baselineHalfWidth (int bin) noexcept;

// Half-width in bins of the shape a peak must fill to count as wide (a resonance's skirt)
// rather than a partial with its window leakage: grows with frequency, as a resonance of a
// given Q does.
int skirtHalfWidth (int bin) noexcept;

// The lowest bin whose resonances are confirmed (about 450 Hz at 44.1-48 kHz).
constexpr int lowestTrackedBin = 20;

// How much of the removal a bin gets for the time its peak has lasted: 0 up to `from`
// seconds, rising to 1 at `full` seconds.
float confirmationWeight (float ageSeconds, float from, float full) noexcept;

// The next age of a bin: while its wide excess stands above the threshold, the oldest age
// among itself and its two neighbours plus one frame (so a peak that glides keeps its age);
// otherwise its own age, losing `decay` frames for each one below.
float nextAge (bool above, float left, float self, float right, float frame, float decay) noexcept;

// Level in dB of each value against the clipped mean of its neighbourhood: prefix sums, a
// first mean, values clipped to `clipDb` above their own mean, and the mean again. Bins
// from .. to; `levels` must hold valid values over every neighbourhood they reach.
// `scratch` holds three arrays of numBins + 1 floats.
void excessOverBaseline (const float* levels, int numBins, int from, int to,
                         const int* halfWidth, float clipDb, float* scratch, float* excess) noexcept;

// Morphological opening (a minimum, then a maximum, each over +-radius[k] bins) of values
// over bins from .. to: peaks narrower than their radius vanish, wider ones keep their
// flanks. Only values validFrom .. validTo (which contain from .. to) take part; `eroded`
// is scratch of the same size as `values`.
void openPeaks (const float* values, int from, int to, int validFrom, int validTo, const int* radius,
                float* eroded, float* out) noexcept;
} // namespace resonancetracking

// Finds resonances by what sets them apart from notes: a resonance lifts whatever passes
// through it, so in the spectrum's level against its wider surroundings it shows as a wide
// bump (its skirt) that stays for seconds while the programme changes, or glides slowly;
// a partial is narrow, and a note ends with the music.
//
// Per frame: the detector magnitudes smoothed over a fifth of a second; their level against
// a clipped mean of a wide neighbourhood (the excess); the excess opened so that peaks
// narrower than a resonance's skirt vanish; each bin's age, the time a wide peak has stood
// there, handed on between neighbouring bins so that it follows a sweeping peak. A bin
// whose age passes the confirmation time, and those within a skirt's width of it, are to be
// pulled down by their current excess (the lift of the resonance over its surroundings).
//
// Audio thread, except the constructor, prepare and setSettings. Allocation-free after
// construction.
class ResonanceTracker
{
public:
    static constexpr int numBins = 1025;

    struct Settings
    {
        float smoothingSeconds = 0.2f; // detector magnitudes, before their level is taken
        float clipDb = 3.0f;           // baseline: values clipped this far above a first mean
        float thresholdDb = 2.5f;      // a wide peak stands this far above its baseline
        float steepestDropDb = 15.0f;  // and its top at most this far above its flanks
        float confirmFromSeconds = 2.0f, confirmFullSeconds = 3.5f;
        float decay = 3.0f;      // frames of age lost per frame below the threshold
        bool skirtTest = true;   // off: the excess itself, unopened, counts (narrow peaks too)
        bool follow = true;      // off: each bin ages alone (a sweeping peak never confirms)
        float maxLiftDb = 20.0f; // the most a bin is pulled down
    };

    ResonanceTracker();

    void prepare (double sampleRate);
    void setSettings (const Settings& s) noexcept { settings = s; }
    const Settings& getSettings() const noexcept { return settings; }

    // Forgets every peak and its age.
    void reset() noexcept;

    // Takes one frame of detector magnitudes and updates bins from .. to (1 <= from <= to <=
    // numBins - 2). Afterwards lift() holds, for those bins, how far (in dB, 0 .. maxLiftDb)
    // each is to be pulled down at full amount.
    void analyse (const float* magnitudes, int from, int to) noexcept;

    const std::vector<float>& lift() const noexcept { return liftDb; }

    // For inspection.
    const std::vector<float>& excess() const noexcept { return excessDb; }
    const std::vector<float>& ages() const noexcept { return age; }

private:
    Settings settings;
    float smoothing = 0.9f;       // one-pole coefficient per frame
    float frameSeconds = 512.0f / 44100.0f;

    std::vector<int> baselineWidth = std::vector<int> ((size_t) numBins, 16);
    std::vector<int> skirtWidth = std::vector<int> ((size_t) numBins, 3);
    std::vector<float> smoothed = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> levelDb = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> excessDb = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> opened = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> eroded = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> age = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> nextAges = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> confirmed = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> liftDb = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> scratch = std::vector<float> ((size_t) (3 * (numBins + 1)), 0.0f);
};
