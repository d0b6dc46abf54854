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
// Cost: the values are ranked once per call (a sorting network in 512-bit registers where
// the processor has them, a radix sort elsewhere; neither's work depends on the values),
// then each neighbourhood is an occupancy bitmap over ranks that slides across the bins.
// Moving from one bin to the next changes a handful of members, and the median moves by
// about as many occupied ranks, so the work per bin does not grow with the half-width.
// With half-widths of at least 3 that change by a few bins at a time (the engine's), a
// step touches only the bins at the edges and next to the centre; arbitrary half-widths
// take a slower path whose cost grows with how far the edges move. Where the processor
// has a fast bit deposit, the median is found from the bits around the old one with no
// branch on the data (see DepositSelect).
//
// All storage is allocated by the constructor; compute allocates nothing.
class SlidingMedian
{
public:
    // allowBitInstructions: use the processor's bit deposit and population count where they
    // exist and are fast (see bitInstructionsAreFast), and its 512-bit vectors for the
    // ranking where it has them (see KeySort.h); false keeps to the portable paths, which
    // give the same results.
    explicit SlidingMedian (int numValues, bool allowBitInstructions = true);

    bool usesBitInstructions() const noexcept { return useBitInstructions; }

    // True on x86-64 processors with BMI, BMI2, POPCNT and LZCNT whose bit deposit is a
    // single fast instruction (not the microcoded one of AMD families before 19h).
    static bool bitInstructionsAreFast() noexcept;

    int size() const noexcept { return n; }

    // narrowHalfWidth and wideHalfWidth have n entries (indices 0 and n - 1 are not read).
    // narrowOut and wideOut receive the medians at indices 1 .. n - 2.
    void compute (const float* values,
                  const int* narrowHalfWidth, const int* wideHalfWidth,
                  float* narrowOut, float* wideOut) noexcept;

    // A bin's rank and its place in the occupancy bitmaps, worked out once per call.
    struct RankBit
    {
        std::uint64_t mask = 0; // the bin's bit within its word
        int word = 0;
        unsigned rank = 0;
    };

private:
    // One neighbourhood as it slides. The stepping code works on a copy held in locals (a
    // plain value, so the compiler keeps it in registers) and the storage stays put.
    struct Window
    {
        std::uint64_t* occupied = nullptr; // by rank
        int lo = 0, hi = -1, centre = 0, halfWidth = 0, count = 0;
        int pos = 0, below = 0; // median candidate rank and occupied ranks below it

        void insert (int rank) noexcept
        {
            occupied[rank >> 6] |= std::uint64_t { 1 } << (rank & 63);
            ++count;
            below += rank < pos ? 1 : 0;
        }

        void remove (int rank) noexcept
        {
            occupied[rank >> 6] &= ~(std::uint64_t { 1 } << (rank & 63));
            --count;
            below -= rank < pos ? 1 : 0;
        }

        bool holds (int bin) const noexcept
        {
            return bin >= lo && bin <= hi && (bin < centre - 1 || bin > centre + 1);
        }
    };

    void rankValues (const float* values) noexcept;
    Window slideAnyhow (Window w, int centre, int halfWidth, int newLo, int newHi) const noexcept;
    void planSteadyRun (const int* narrowHalfWidth, const int* wideHalfWidth) noexcept;

    int n;
    bool useBitInstructions;
    bool useWideSort; // the ranks from the vector sort (see KeySort.h) rather than the radix sort
    int first, last; // bins that take part: 1 .. n - 2
    std::vector<std::uint64_t> sortedKeys, scratchKeys; // (sortable key << 32) | bin index
    std::vector<RankBit> bitOfBin;           // by bin index
    std::vector<float> valueOfRank;
    std::vector<std::uint64_t> narrowOccupied, wideOccupied;

    // Runs of bins where both half-widths stay the same as the bin before and no window
    // reaches the bottom end of the spectrum: there a step is exactly two bins in and two
    // out, or one in and two out for a window whose top edge rests on the last bin.
    // Worked out again only when the half-widths differ from the ones they were made for.
    std::vector<int> plannedNarrow, plannedWide;
    std::vector<int> steadyRunEnd;  // at a run's first bin: its last bin; elsewhere -1
    std::vector<int> steadyRunKind; // at a run's first bin: which top edges are held
};
