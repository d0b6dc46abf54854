#pragma once

#include "dsp/BinRun.h"

#include <cstdint>
#include <vector>

// Medians of the neighbourhood of every bin of one spectrum, for two neighbourhood sizes.
//
// The neighbourhood of bin i with half-width h holds values[j] for j from max(1, i - h) to
// min(n - 2, i + h), leaving out j = i - 1, i and i + 1; its median is the element at index
// floor(c / 2) of its c values in ascending order (the upper middle for even c), or values[i]
// when it is empty. Bins 0 and n - 1 take part in no neighbourhood and get no median.
//
// The values are ranked once per call (a radix sort). A neighbourhood is then a set of
// ranks, made of the run of bins below the centre and the run above it, and it slides across
// the spectrum, one pass per size: from one bin to the next a few bins leave and enter at the
// ends of the two runs, and the median moves by about as many members, so it is found by
// stepping from the previous one, eight ranks at a time. Where the half-width stays the same
// from bin to bin (most of the spectrum) a step is always the same four moves, done in a
// tight loop; elsewhere the runs are moved in general. The results are exactly those of
// sorting every neighbourhood.
//
// All storage is allocated by the constructor; compute allocates nothing.
class SlidingMedian
{
public:
    explicit SlidingMedian (int numValues);

    int size() const noexcept { return n; }

    // narrowHalfWidth and wideHalfWidth have n entries (indices 0 and n - 1 are not read).
    // narrowOut and wideOut receive the medians at indices 1 .. n - 2.
    void compute (const float* values,
                  const int* narrowHalfWidth, const int* wideHalfWidth,
                  float* narrowOut, float* wideOut) noexcept;

    // The same for bins from .. to only (clamped to 1 .. n - 2); the other entries of
    // narrowOut and wideOut are left as they are. Only the values these neighbourhoods hold
    // are ranked, so a part of the spectrum costs about its share of the whole.
    void compute (const float* values,
                  const int* narrowHalfWidth, const int* wideHalfWidth,
                  int from, int to, float* narrowOut, float* wideOut) noexcept;

private:

    void rankValues (const float* values, int fromBin, int toBin) noexcept;
    void slide (const float* values, const int* halfWidth, int from, int to, float* out) noexcept;
    float memberAt (const std::uint64_t* memberWords, int wanted, int& word, int& below) const noexcept;

    int n;
    int ranked = 0;                               // values ranked by the last rankValues
    std::vector<std::uint64_t> keys, scratchKeys; // (order-preserving bits << 32) | bin
    std::vector<std::uint64_t> bitOfBin;          // where each bin's rank lies in the membership words
    std::vector<int> wordOfBin;
    std::vector<float> valueOfRank;
    std::vector<std::uint64_t> members;           // of the neighbourhood being slid, by rank
};
