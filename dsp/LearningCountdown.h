#pragma once

#include <atomic>

// The length of one noise-learning pass, shared by every channel of an instance: a pass
// lasts until `passSeconds` of input have been counted, where a block counts when any of
// the channels' blocks does. Counting the channels together is what lets a pass end on a
// stereo track whose one side is silent, and end for both sides in the same block, so that
// neither side goes on learning whatever reaches it later.
//
// Audio thread, except `start`/`stop` while no block runs and `learnProgress`, which any
// thread may read.
class LearningCountdown
{
public:
    static constexpr double passSeconds = 8.0;

    // Loads a pass of passSeconds at this rate (at least one sample); a running pass
    // starts again from the beginning.
    void start (double sampleRate) noexcept;

    // Abandons a running pass without ending it, as when the engines are reset.
    void stop() noexcept;

    // One block of numSamples: advances the count when the block counts. Returns true for
    // the block that completes the pass; the caller then ends learning on every channel.
    bool countBlock (bool blockCounts, int numSamples) noexcept;

    bool isRunning() const noexcept { return running; }
    int samplesTotal() const noexcept { return total; }
    int samplesRemaining() const noexcept { return remaining; }

    // Fraction of the pass counted so far, 0..1, for the editor's learn button.
    std::atomic<float> learnProgress { 0.0f };

private:
    bool running = false;
    int total = 0;
    int remaining = 0; // may go negative in the block that ends the pass
};
