#pragma once

#include <cstdint>
#include <vector>

// Medians of the neighbourhood of every bin of one spectrum, for two neighbourhood sizes.
//
// The neighbourhood of bin i with half-width h holds values[j] for j from max(1, i - h) to
// min(n - 2, i + h), leaving out j = i - 1, i and i + 1; its median is the element at index
// floor(c / 2) of its c values in ascending order (the upper middle for even c), or values[i]
// when it is empty. Bins 0 and n - 1 take part in no neighbourhood and get no median.
//
// Cost: the values are ranked once per call (a radix sort), then each neighbourhood is an
// occupancy bitmap over ranks that slides across the bins. Moving from one bin to the next
// changes a handful of members, and the median moves by about as many occupied ranks, so the
// work per bin does not grow with the half-width. Half-widths may change from bin to bin;
// the cost of a step is proportional to how far the window edges move.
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

private:
    struct Window
    {
        std::vector<std::uint64_t> occupied; // by rank
        std::vector<std::uint8_t> member;    // by bin index
        int lo = 0, hi = -1, count = 0;
        int pos = 0, below = 0;              // median candidate rank and occupied ranks below it

        void clear() noexcept;
        void toggle (int rank, bool insert) noexcept;
        int select (int k) noexcept;
    };

    void rankValues (const float* values) noexcept;
    void slide (Window& w, int centre, int halfWidth) noexcept;
    float median (Window& w, const float* values, int centre) noexcept;

    int n;
    int first, last; // bins that take part: 1 .. n - 2
    std::vector<std::uint64_t> keysA, keysB; // (sortable key << 32) | bin index
    std::vector<int> rankOfBin;              // by bin index
    std::vector<float> valueOfRank;
    Window narrow, wide;
};
