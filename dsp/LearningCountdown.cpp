/*
 * Counts one learning pass down in samples and publishes its progress: start loads the count,
 * countBlock takes each counting block off it, and the block that uses up the rest returns true
 * once, after which blocks change nothing until start runs again.
 */
#include "dsp/LearningCountdown.h"

#include <algorithm>
#include <limits>

void LearningCountdown::start (double sampleRate) noexcept
{
    // A pass longer than an int can count could never end by subtraction without overflow.
    const double samples = std::clamp (sampleRate, 1.0, 1.0e8) * passSeconds;
    total = remaining = (int) samples;
    learnProgress.store (0.0f);
    running = true;
}

void LearningCountdown::stop() noexcept
{
    running = false;
    total = remaining = 0;
    learnProgress.store (0.0f);
}

bool LearningCountdown::countBlock (bool blockCounts, int numSamples) noexcept
{
    if (! running || ! blockCounts)
        return false;

    const int before = remaining;
    remaining -= numSamples;

    // A block exactly as long as the remainder already completes the pass.
    if (before > numSamples)
    {
        const float progress = total > 0 ? 1.0f - (float) (before - numSamples) / (float) total : 0.0f;
        learnProgress.store (std::clamp (progress, 0.0f, 1.0f));
        return false;
    }

    learnProgress.store (1.0f);
    running = false;
    return true;
}
