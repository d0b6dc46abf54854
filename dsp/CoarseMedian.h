#pragma once

#include <cstdint>
#include <vector>

// For every bin, the bucket that the median of its neighbourhood lies in, a bucket being a
// quarter of an octave: enough to tell that one median surely lies within some factor of
// another, at a fraction of the cost of the medians themselves (nothing is ranked; a
// neighbourhood is a count per bucket).
//
// The neighbourhoods and the median taken are those of SlidingMedian. Buckets follow a
// value's bits, so they keep its order:
//   0                          every negative value (-0 included)
//   1 .. 4                     +0 and the values below the smallest normal float
//   firstNormal .. lastFinite  normal values; bucket b + 4 holds exactly the values of b
//                              doubled, and the largest value of a bucket is less than 5/4
//                              of its smallest
//   nonFinite                  infinities and NaNs
//
// All storage is allocated by the constructor; compute allocates nothing.
class CoarseMedian
{
public:
    static constexpr int bucketsPerOctave = 4;
    static constexpr int bucketShift = 21; // 23 mantissa bits, the top two kept
    static constexpr int firstNormal = (0x00800000 >> bucketShift) + 1;
    static constexpr int lastFinite = (0x7f7fffff >> bucketShift) + 1;
    static constexpr int nonFinite = lastFinite + 1;

    static int bucketOf (float value) noexcept;

    explicit CoarseMedian (int numValues);

    // The buckets of the medians of bins from .. to (clamped to 1 .. n - 2) into the same
    // entries of narrowOut and wideOut; the other entries are left as they are.
    void compute (const float* values,
                  const int* narrowHalfWidth, const int* wideHalfWidth,
                  int from, int to, std::uint16_t* narrowOut, std::uint16_t* wideOut) noexcept;

private:
    void slide (const int* narrowHalfWidth, const int* wideHalfWidth, int from, int to,
                std::uint16_t* narrowOut, std::uint16_t* wideOut) noexcept;

    void slideOne (const int* halfWidth, int from, int to, std::int32_t* count, std::uint16_t* out) noexcept;
    int n;
    std::vector<std::uint16_t> bucketOfBin;
    std::vector<std::int32_t> narrowCounts, wideCounts; // members of the neighbourhoods, by bucket
};
