#include "dsp/HumRemover.h"
#include "dsp/FrameEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
// Evidence that a tracker has found hum: the low harmonics' lag products nearly as strong as
// their power (a steady frequency and phase from frame to frame), at a level above digital
// dust, with no rotation left against the tracked fundamental.
constexpr float lockCoherence = 0.6f;
constexpr float minimumLevel = 1.0e-10f; // amplitude squared: about -100 dBFS
constexpr float settledOffsetHz = 0.15f;
constexpr float anchorToleranceHz = 0.12f;

// A lock is let go once the hum's coherent level has stayed this far below its level at the
// lock for this long (meanwhile the model fades out by itself if the hum has gone). The level,
// not the coherence: a voice over the hum adds power, not coherent level.
constexpr float releaseFraction = 0.1f;
constexpr float releaseSeconds = 2.0f;
constexpr float fadeSeconds = 0.2f;
} // namespace

float HumRemover::secondsToLock (float deviation) noexcept
{
    return 1.0f + 5.0f * deviation / 0.02f;
}

void HumRemover::prepare (double sampleRate)
{
    hopSeconds = (float) (FrameEngine::hopSize / std::max (1.0, sampleRate));
    active = sampleRate <= highestRate;
    trackers[0].prepare (sampleRate, 50.0f);
    trackers[1].prepare (sampleRate, 60.0f);
    reset();
}

void HumRemover::reset() noexcept
{
    for (auto& t : trackers)
        t.reset();
    heldSeconds.fill (0.0f);
    locked = removing = -1;
    gate = 0.0f;
    weakSeconds = 0.0f;
}

void HumRemover::search (const float* spectrum) noexcept
{
    int best = -1;
    for (int i = 0; i < 2; ++i)
    {
        auto& t = trackers[(size_t) i];
        t.analyse (spectrum);
        const float deviation = std::abs (t.fundamentalHz() / t.nominalHz() - 1.0f);
        const bool evidence = t.coherence() > lockCoherence && t.coherentLevel() > minimumLevel
                              && std::abs (t.residualOffsetHz()) < settledOffsetHz
                              && deviation < HumTracker::rangeFraction * 0.99f;
        // The evidence must also hold at one frequency: mains hum wanders by hundredths of a
        // hertz, while music hands the tracker from one steady partial to the next.
        auto& held = heldSeconds[(size_t) i];
        auto& anchor = heldHz[(size_t) i];
        if (! evidence || (held > 0.0f && std::abs (t.fundamentalHz() - anchor) > anchorToleranceHz))
            held = 0.0f;
        else
        {
            if (held == 0.0f)
                anchor = t.fundamentalHz();
            held += hopSeconds;
        }
        if (held >= secondsToLock (deviation) && (best < 0 || t.coherence() > trackers[(size_t) best].coherence()))
            best = i;
    }

    if (best >= 0)
    {
        locked = removing = best;
        trackers[(size_t) best].setLocked (true);
        levelAtLock = trackers[(size_t) best].coherentLevel();
        weakSeconds = 0.0f;
        heldSeconds.fill (0.0f);
    }
}

void HumRemover::watchLock (const float* spectrum) noexcept
{
    auto& t = trackers[(size_t) locked];
    t.analyse (spectrum);
    const bool weak = t.coherentLevel() < std::max (releaseFraction * levelAtLock, minimumLevel);
    weakSeconds = weak ? weakSeconds + hopSeconds : 0.0f;
    if (weakSeconds > releaseSeconds)
    {
        // Both start searching afresh; the model that was removed fades out meanwhile.
        trackers[(size_t) (1 - locked)].reset();
        t.setLocked (false);
        locked = -1;
        weakSeconds = 0.0f;
    }
}

void HumRemover::process (float* spectrum) noexcept
{
    if (! active)
        return;

    if (locked >= 0)
        watchLock (spectrum);
    else
        search (spectrum);

    const float fadeStep = hopSeconds / fadeSeconds;
    gate = locked >= 0 ? std::min (1.0f, gate + fadeStep) : std::max (0.0f, gate - fadeStep);
    if (removing >= 0 && gate > 0.0f)
        trackers[(size_t) removing].subtract (spectrum, gate);
    else
        removing = locked;
}
