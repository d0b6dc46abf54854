#pragma once

#include <vector>

// Finished output samples waiting to be handed out, first in, first out. Holds `capacity`
// samples; all storage is allocated by the constructor.
class OutputRing
{
public:
    static constexpr int capacity = 8192;

    OutputRing();

    // Empties the ring, then lets it hold `initialSilence` zero samples, which are the first
    // ones read.
    void reset (int initialSilence) noexcept;

    void push (const float* samples, int count) noexcept;

    // Hands out `count` samples in order; positions for which the ring holds nothing are 0.
    void read (float* dest, int count) noexcept;

    int available() const noexcept { return count; }

private:
    std::vector<float> ring;
    int writePos = 0, readPos = 0, count = 0;
};
