#include "dsp/SlidingMedian.h"
#include "dsp/KeySort.h"
#include "dsp/OrderStatistics.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#if defined(__x86_64__)
 #include <cpuid.h>
#endif

namespace
{
// Kinds of steady run: which windows have their top edge held at the last bin.
constexpr int narrowAtTop = 1, wideAtTop = 2;

inline int lowestSetBit (std::uint64_t x) noexcept { return __builtin_ctzll (x); }
inline int highestSetBit (std::uint64_t x) noexcept { return 63 - __builtin_clzll (x); }

// Moves the candidate `pos`, with `below` occupied ranks under it, to the k-th occupied rank
// (0-based) and returns it. Needs k < the number of occupied ranks.
//
// The median moves by a few occupied ranks per bin, usually within one 64-bit word, so the
// word is loaded once and stepped through in a register.
inline int selectOccupied (const std::uint64_t* words, int& pos, int& below, int k) noexcept
{
    if (below > k)
    {
        // The (below - k)-th occupied rank under pos, counting down.
        int need = below - k;
        int wi = pos >> 6;
        auto x = words[wi] & ((std::uint64_t { 1 } << (pos & 63)) - 1);
        for (;;)
        {
            while (x != 0)
            {
                const int top = highestSetBit (x);
                if (--need == 0)
                {
                    pos = (wi << 6) + top;
                    below = k;
                    return pos;
                }
                x ^= std::uint64_t { 1 } << top;
            }
            x = words[--wi];
        }
    }

    // The (k - below)-th occupied rank at or above pos, counting up from 0.
    int need = k - below;
    int wi = pos >> 6;
    auto x = words[wi] & (~std::uint64_t { 0 } << (pos & 63));
    for (;;)
    {
        while (x != 0)
        {
            if (need == 0)
            {
                pos = (wi << 6) + lowestSetBit (x);
                below = k;
                return pos;
            }
            x &= x - 1;
            --need;
        }
        x = words[++wi];
    }
}

// The bit-manipulation instructions of the fast path, written out so that everything else
// is compiled for the baseline processor: they only run where bitInstructionsAreFast found
// them. Elsewhere the fast path is never taken, and these plain versions only keep the code
// building.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
inline std::uint64_t depositBits (std::uint64_t source, std::uint64_t mask) noexcept
{
    std::uint64_t result;
    asm ("pdep %2, %1, %0" : "=r"(result) : "r"(source), "rm"(mask));
    return result;
}

// (low >> shift) | (high << (64 - shift)) for shift 0..63: the 64 bits of the pair from bit
// `shift` of low on.
inline std::uint64_t funnelShiftRight (std::uint64_t low, std::uint64_t high, int shift) noexcept
{
    asm ("shrd %%cl, %1, %0" : "+r"(low) : "r"(high), "c"(shift) : "cc");
    return low;
}

inline int countBits (std::uint64_t x) noexcept
{
    std::uint64_t result;
    asm ("popcnt %1, %0" : "=r"(result) : "rm"(x) : "cc");
    return (int) result;
}

inline int trailingZeros (std::uint64_t x) noexcept // 64 for 0
{
    std::uint64_t result;
    asm ("tzcnt %1, %0" : "=r"(result) : "rm"(x) : "cc");
    return (int) result;
}
#else
inline std::uint64_t depositBits (std::uint64_t source, std::uint64_t mask) noexcept
{
    std::uint64_t result = 0;
    for (std::uint64_t bit = 1; mask != 0; bit <<= 1, mask &= mask - 1)
        if ((source & bit) != 0)
            result |= mask & (~mask + 1);
    return result;
}

inline std::uint64_t funnelShiftRight (std::uint64_t low, std::uint64_t high, int shift) noexcept
{
    return (low >> shift) | ((high << 1) << (63 - shift));
}

inline int countBits (std::uint64_t x) noexcept { return __builtin_popcountll (x); }
inline int trailingZeros (std::uint64_t x) noexcept { return x == 0 ? 64 : __builtin_ctzll (x); }
#endif

// selectOccupied in a fixed number of instructions and without a branch on the data: the
// direction the median moves follows the noise in the spectrum, so a branch there is
// mispredicted about every other bin. The 64 ranks below the candidate and the 64 from it
// up are each gathered into a word; the wanted rank is a set bit of one of them, found by
// a bit deposit. When it lies further away, the stepping loop takes over.
struct DepositSelect
{
    static int select (const std::uint64_t* words, int& pos, int& below, int k) noexcept
    {
        const int wi = pos >> 6, b = pos & 63;
        const std::uint64_t under = funnelShiftRight (words[wi - 1], words[wi], b);
        const std::uint64_t from = funnelShiftRight (words[wi], words[wi + 1], b);

        const int d = k - below;
        const int down = d >> 31; // all ones when the median moved down
        const std::uint64_t downMask = (std::uint64_t) (std::int64_t) down;
        const std::uint64_t word = (under & downMask) | (from & ~downMask);
        const int index = d + (countBits (under) & down);
        const int offset = trailingZeros (depositBits (std::uint64_t { 1 } << (index & 63), word));

        if (__builtin_expect (((unsigned) index | (unsigned) offset) < 64u, 1))
        {
            pos += offset - (64 & down);
            below = k;
            return pos;
        }
        return selectOccupied (words, pos, below, k);
    }
};

struct SteppingSelect
{
    static int select (const std::uint64_t* words, int& pos, int& below, int k) noexcept
    {
        return selectOccupied (words, pos, below, k);
    }
};

// One window's step within a steady run. Four distinct bins whose membership is known, so
// each bit simply flips; a window held at the top end of the spectrum (AtTop) takes nothing
// in and shrinks by one. Each bin's word, bit and rank come ready-made (see RankBit), and
// are copied into locals before the first flip: the flips write the same type they are
// read from, and would otherwise force them to be read again.
template <bool AtTop, typename RankBit>
__attribute__ ((always_inline)) inline void steadyStep (std::uint64_t* words, const RankBit* bitOf, int i, int half,
                                                        RankBit back, RankBit gone, int pos, int& below, int& count) noexcept
{
    const RankBit out = bitOf[i - 1 - half];
    RankBit in {};
    if constexpr (! AtTop)
        in = bitOf[i + half];

    words[out.word] ^= out.mask;
    words[back.word] ^= back.mask;
    words[gone.word] ^= gone.mask;
    // Ranks and the candidate are never negative; compared unsigned, each term is a carry
    // added or taken away, with no flag turned into a register first.
    const auto p = (unsigned) pos;
    below += (back.rank < p) - (out.rank < p) - (gone.rank < p);
    if constexpr (AtTop)
    {
        --count;
    }
    else
    {
        words[in.word] ^= in.mask;
        below += in.rank < p;
    }
}

// Slides both windows through a run of steady bins (see planSteadyRun): per window and step
// two bins in and two out, so the member count (and the median's index) stays fixed, or,
// with the top edge resting on the last bin (NarrowAtTop, WideAtTop), one in and two out.
// Plain locals, so that everything stays in registers. FixedNarrow and FixedWide, when not
// 0, are the half-widths built in, which frees registers in the loop.
template <typename Select, int FixedNarrow, int FixedWide, bool NarrowAtTop, bool WideAtTop, typename Window>
__attribute__ ((always_inline)) inline void steadyRun (const SlidingMedian::RankBit* bitOf, const float* valueOf,
                                                       int runFirst, int runLast, int narrowHalf, int wideHalf,
                                                       Window& narrow, Window& wide,
                                                       float* narrowOut, float* wideOut) noexcept
{
    const int hn = FixedNarrow != 0 ? FixedNarrow : narrowHalf;
    const int hw = FixedWide != 0 ? FixedWide : wideHalf;
    std::uint64_t* const nWords = narrow.occupied;
    std::uint64_t* const wWords = wide.occupied;
    // A window of fixed half-width h clear of both ends holds 2h - 2 bins, so its median's
    // index is a constant: fewer registers in the widest runs.
    constexpr bool nFixed = FixedNarrow != 0 && ! NarrowAtTop, wFixed = FixedWide != 0 && ! WideAtTop;
    int nPos = narrow.pos, nCount = narrow.count;
    int wPos = wide.pos, wCount = wide.count;

    // Each select leaves exactly its index of occupied ranks below the candidate, so the
    // count below need not be carried from step to step (where the compiler, seeing its
    // address passed to the slow path, kept it in memory): it is that index plus the step's
    // changes.
    assert (narrow.below == narrow.count / 2 && wide.below == wide.count / 2);
    int nIndex = nFixed ? FixedNarrow - 1 : nCount / 2;
    int wIndex = wFixed ? FixedWide - 1 : wCount / 2;

    for (int i = runFirst; i <= runLast; ++i)
    {
        const auto back = bitOf[i - 2], gone = bitOf[i + 1];
        int nBelow = nIndex, wBelow = wIndex;
        steadyStep<NarrowAtTop> (nWords, bitOf, i, hn, back, gone, nPos, nBelow, nCount);
        steadyStep<WideAtTop> (wWords, bitOf, i, hw, back, gone, wPos, wBelow, wCount);

        nIndex = nFixed ? FixedNarrow - 1 : nCount / 2;
        wIndex = wFixed ? FixedWide - 1 : wCount / 2;
        narrowOut[i] = valueOf[Select::select (nWords, nPos, nBelow, nIndex)];
        wideOut[i] = valueOf[Select::select (wWords, wPos, wBelow, wIndex)];
    }

    narrow.pos = nPos;
    narrow.below = nIndex;
    narrow.count = nCount;
    wide.pos = wPos;
    wide.below = wIndex;
    wide.count = wCount;
    narrow.lo = runLast - hn;
    narrow.hi = NarrowAtTop ? narrow.hi : runLast + hn;
    narrow.halfWidth = hn;
    wide.lo = runLast - hw;
    wide.hi = WideAtTop ? wide.hi : runLast + hw;
    wide.halfWidth = hw;
    narrow.centre = wide.centre = runLast;
}

template <typename Select, typename Window>
__attribute__ ((always_inline)) inline void steadyRunAnyWidth (const SlidingMedian::RankBit* bitOf, const float* valueOf, int runFirst, int runLast, int atTop,
                        int narrowHalf, int wideHalf, Window& narrow, Window& wide,
                        float* narrowOut, float* wideOut) noexcept
{
    // The engine's widest neighbourhoods cover most of the spectrum.
    const bool widest = narrowHalf == 48 && wideHalf == 96;
    if (atTop == 0 && widest)
        steadyRun<Select, 48, 96, false, false> (bitOf, valueOf, runFirst, runLast, 0, 0, narrow, wide, narrowOut, wideOut);
    else if (atTop == 0)
        steadyRun<Select, 0, 0, false, false> (bitOf, valueOf, runFirst, runLast, narrowHalf, wideHalf, narrow, wide, narrowOut, wideOut);
    else if (atTop == wideAtTop)
        steadyRun<Select, 0, 0, false, true> (bitOf, valueOf, runFirst, runLast, narrowHalf, wideHalf, narrow, wide, narrowOut, wideOut);
    else if (atTop == (narrowAtTop | wideAtTop))
        steadyRun<Select, 0, 0, true, true> (bitOf, valueOf, runFirst, runLast, narrowHalf, wideHalf, narrow, wide, narrowOut, wideOut);
    else
        steadyRun<Select, 0, 0, true, false> (bitOf, valueOf, runFirst, runLast, narrowHalf, wideHalf, narrow, wide, narrowOut, wideOut);
}

// The runs for the fast path, compiled for the bit-manipulation instructions it needs anyway:
// three-operand shifts that leave the count register free take a good share of the work
// out of every step. Only called where bitInstructionsAreFast.
template <typename Window>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__ ((target ("bmi,bmi2,popcnt,lzcnt")))
#endif
__attribute__ ((noinline)) void steadyRunWithBitInstructions (const SlidingMedian::RankBit* bitOf, const float* valueOf, int runFirst, int runLast, int atTop,
                                                              int narrowHalf, int wideHalf, Window& narrow, Window& wide,
                                                              float* narrowOut, float* wideOut) noexcept
{
    steadyRunAnyWidth<DepositSelect> (bitOf, valueOf, runFirst, runLast, atTop, narrowHalf, wideHalf, narrow, wide, narrowOut, wideOut);
}

template <typename Window>
__attribute__ ((noinline)) void steadyRunPortable (const SlidingMedian::RankBit* bitOf, const float* valueOf, int runFirst, int runLast, int atTop,
                                                   int narrowHalf, int wideHalf, Window& narrow, Window& wide,
                                                   float* narrowOut, float* wideOut) noexcept
{
    steadyRunAnyWidth<SteppingSelect> (bitOf, valueOf, runFirst, runLast, atTop, narrowHalf, wideHalf, narrow, wide, narrowOut, wideOut);
}

template <typename Window>
inline int selectRank (Window& w, int k, bool bitInstructions) noexcept
{
    return bitInstructions ? DepositSelect::select (w.occupied, w.pos, w.below, k)
                           : selectOccupied (w.occupied, w.pos, w.below, k);
}
} // namespace

SlidingMedian::SlidingMedian (int numValues, bool allowBitInstructions)
    : n (std::max (numValues, 3)),
      useBitInstructions (allowBitInstructions && bitInstructionsAreFast()),
      useWideSort (allowBitInstructions && n - 2 <= 1024 && keysort::wideSortAvailable()),
      first (1),
      last (n - 2)
{
    const auto m = (size_t) (last - first + 1);
    sortedKeys.assign (std::max (m, (size_t) keysort::paddedCount ((int) m)), 0);
    scratchKeys.assign (m, 0);
    plannedNarrow.assign ((size_t) n, -1);
    plannedWide.assign ((size_t) n, -1);
    steadyRunEnd.assign ((size_t) n, -1);
    steadyRunKind.assign ((size_t) n, 0);
    bitOfBin.assign ((size_t) n, RankBit {});
    valueOfRank.assign (m, 0.0f);

    // One spare bit past the highest rank, where the median candidate may rest, and a zero
    // word before the first and after the last, so that the 64 ranks on either side of any
    // candidate can be read without a bounds check.
    narrowOccupied.assign (m / 64 + 3, 0);
    wideOccupied.assign (m / 64 + 3, 0);
}

void SlidingMedian::rankValues (const float* values) noexcept
{
    const int m = last - first + 1;
    const float* from = values + first;

    RankBit* bitOf = bitOfBin.data();
    float* valueOf = valueOfRank.data();
    auto place = [bitOf, valueOf, values] (std::uint64_t item, std::uint32_t r) __attribute__ ((always_inline))
    {
        const int j = (int) (std::uint32_t) item;
        bitOf[j] = { std::uint64_t { 1 } << (r & 63), (int) (r >> 6), r };
        valueOf[r] = values[j];
    };

    if (useWideSort)
    {
        auto* keys = sortedKeys.data();
        const int padded = keysort::paddedCount (m);
        for (int i = 0; i < m; ++i)
            keys[i] = ((std::uint64_t) orderstats::sortableKey (from[i]) << 32) | (std::uint32_t) (first + i);
        std::fill (keys + m, keys + padded, ~std::uint64_t { 0 });
        keysort::sortWide (keys, padded);
        for (int r = 0; r < m; ++r)
            place (keys[r], (std::uint32_t) r);
        return;
    }

    // A least-significant-digit radix sort over the four bytes of the sortable key: a fixed
    // amount of work with no branch on the data. A byte that every key shares needs no pass.
    //
    // The high bytes hold the exponent, which most values of a spectrum share, so item after
    // item lands in the same bucket, and each count waits for the one stored just before it.
    // Even and odd items therefore count into separate tables, and each pass places the
    // front half of the items from the start of their buckets while the back half, taken in
    // reverse, fills the buckets from their ends: two independent chains, and the order
    // within a bucket is still the order the items came in.
    std::uint32_t count[2][4][256] = {};
    auto* a = sortedKeys.data();
    auto countKey = [&a, from, this] (int i, std::uint32_t (&c)[4][256]) __attribute__ ((always_inline))
    {
        const auto k = orderstats::sortableKey (from[i]);
        a[i] = ((std::uint64_t) k << 32) | (std::uint32_t) (first + i);
        ++c[0][k & 0xff];
        ++c[1][(k >> 8) & 0xff];
        ++c[2][(k >> 16) & 0xff];
        ++c[3][k >> 24];
    };
    int i = 0;
    for (; i + 1 < m; i += 2)
    {
        countKey (i, count[0]);
        countKey (i + 1, count[1]);
    }
    if (i < m)
        countKey (i, count[0]);

    // The digits that need a pass, found from the counts before any is made: the last of
    // them places every item at its final rank, so that pass writes the rank tables
    // directly instead of one more array of keys.
    int digits[4], numDigits = 0;
    for (int digit = 0; digit < 4; ++digit)
    {
        const auto firstByte = (a[0] >> (32 + 8 * digit)) & 0xff;
        if (count[0][digit][firstByte] + count[1][digit][firstByte] != (std::uint32_t) m)
            digits[numDigits++] = digit;
    }

    if (numDigits == 0)
    {
        for (int r = 0; r < m; ++r)
            place (a[r], (std::uint32_t) r);
        return;
    }

    auto* b = scratchKeys.data();
    const int backItems = m / 2, frontItems = m - backItems;
    for (int d = 0; d < numDigits; ++d)
    {
        const int digit = digits[d];
        const int shift = 32 + 8 * digit;
        auto* even = count[0][digit];
        auto* odd = count[1][digit];

        std::uint32_t front[256], back[256];
        std::uint32_t sum = 0;
        for (int v = 0; v < 256; ++v)
        {
            front[v] = sum;
            sum += even[v] + odd[v];
            back[v] = sum;
        }

        auto pass = [&] (auto&& store) __attribute__ ((always_inline))
        {
            for (int t = 0; t < backItems; ++t)
            {
                const auto forward = a[t];
                const auto backward = a[m - 1 - t];
                store (forward, front[(forward >> shift) & 0xff]++);
                store (backward, --back[(backward >> shift) & 0xff]);
            }
            if (frontItems > backItems)
            {
                const auto middle = a[frontItems - 1];
                store (middle, front[(middle >> shift) & 0xff]++);
            }
        };

        if (d + 1 < numDigits)
        {
            pass ([b] (std::uint64_t item, std::uint32_t r) __attribute__ ((always_inline)) { b[r] = item; });
            std::swap (a, b);
        }
        else
        {
            pass (place);
        }
    }
}

SlidingMedian::Window SlidingMedian::slideAnyhow (Window w, int centre, int halfWidth, int newLo, int newHi) const noexcept
{
    Window next;
    next.lo = newLo;
    next.hi = newHi;
    next.centre = centre;

    // Only bins between the old and new edges, and next to the old and new centre, can
    // change membership. A bin's occupancy bit is its membership (ranks are distinct), so
    // a bin that lies in two of the ranges is simply found right on its second visit.
    auto visit = [&] (int from, int to)
    {
        for (int j = std::max (from, first); j <= std::min (to, last); ++j)
        {
            const auto rank = (int) bitOfBin[(size_t) j].rank;
            const bool present = ((w.occupied[(size_t) (rank >> 6)] >> (rank & 63)) & 1u) != 0;
            const bool wanted = next.holds (j);
            if (wanted && ! present)
                w.insert (rank);
            else if (! wanted && present)
                w.remove (rank);
        }
    };

    if (w.hi < w.lo)
    {
        visit (newLo, newHi);
    }
    else
    {
        visit (std::min (w.lo, newLo), std::max (w.lo, newLo) - 1);
        visit (std::min (w.hi, newHi) + 1, std::max (w.hi, newHi));
        visit (w.centre - 1, w.centre + 1);
        visit (centre - 1, centre + 1);
    }

    w.lo = newLo;
    w.hi = newHi;
    w.centre = centre;
    w.halfWidth = halfWidth;
    return w;
}

void SlidingMedian::planSteadyRun (const int* narrowHalfWidth, const int* wideHalfWidth) noexcept
{
    const auto bytes = sizeof (int) * (size_t) n;
    if (std::memcmp (plannedNarrow.data(), narrowHalfWidth, bytes) == 0
        && std::memcmp (plannedWide.data(), wideHalfWidth, bytes) == 0)
        return;

    std::memcpy (plannedNarrow.data(), narrowHalfWidth, bytes);
    std::memcpy (plannedWide.data(), wideHalfWidth, bytes);

    // A steady bin: both half-widths as at the bin before, at least 3, the bottom edges
    // clear of the first bin and the centre clear of the last. Each window's top edge is
    // either free (one bin comes in) or held at the last bin since the step before (none
    // does); a run keeps to one such kind.
    auto kindAt = [&] (int i)
    {
        int kind = 0, flag = narrowAtTop;
        for (const int* h : { narrowHalfWidth, wideHalfWidth })
        {
            if (h[i] != h[i - 1] || h[i] < 3 || i - 1 - h[i] < first || i + 1 > last)
                return -1;
            if (i + h[i] > last)
                kind |= flag;
            flag = wideAtTop;
        }
        return kind;
    };

    // Every run, marked at its first bin with the run's last bin and its kind.
    std::fill (steadyRunEnd.begin(), steadyRunEnd.end(), -1);
    for (int i = first + 1; i <= last;)
    {
        const int kind = kindAt (i);
        if (kind < 0)
        {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 <= last && kindAt (j + 1) == kind)
            ++j;
        steadyRunEnd[(size_t) i] = j;
        steadyRunKind[(size_t) i] = kind;
        i = j + 1;
    }
}

void SlidingMedian::compute (const float* values,
                             const int* narrowHalfWidth, const int* wideHalfWidth,
                             float* narrowOut, float* wideOut) noexcept
{
    rankValues (values);
    planSteadyRun (narrowHalfWidth, wideHalfWidth);

    const RankBit* bitOf = bitOfBin.data();
    auto rankOf = [bitOf] (int bin) { return (int) bitOf[bin].rank; };
    const float* valueOf = valueOfRank.data();

    auto slide = [this, rankOf] (Window& w, int centre, int halfWidth) __attribute__ ((always_inline))
    {
        halfWidth = std::max (halfWidth, 0);
        const int newLo = std::max (first, centre - halfWidth);
        const int newHi = std::min (last, centre + halfWidth);

        // The regular step: one bin on, half-widths of 3 or more, the top edge not falling
        // back. Every bin that leaves or enters at an edge is then at least three bins from
        // both centres, so it changes membership without a test; next to the centre exactly
        // bin centre - 2 comes back and bin centre + 1 goes.
        if (centre != w.centre + 1 || halfWidth < 3 || w.halfWidth < 3 || newHi < w.hi)
        {
            w = slideAnyhow (w, centre, halfWidth, newLo, newHi);
            return;
        }

        if (newLo == w.lo + 1)
            w.remove (rankOf (w.lo));
        else if (newLo != w.lo)
        {
            for (int j = w.lo; j < newLo; ++j)
                w.remove (rankOf (j));
            for (int j = newLo; j < w.lo; ++j)
                w.insert (rankOf (j));
        }
        if (newHi == w.hi + 1)
            w.insert (rankOf (newHi));
        else
            for (int j = w.hi + 1; j <= newHi; ++j)
                w.insert (rankOf (j));
        if (centre - 2 >= newLo)
            w.insert (rankOf (centre - 2));
        if (centre + 1 <= w.hi)
            w.remove (rankOf (centre + 1));

        w.lo = newLo;
        w.hi = newHi;
        w.centre = centre;
        w.halfWidth = halfWidth;
    };

    std::fill (narrowOccupied.begin(), narrowOccupied.end(), 0);
    std::fill (wideOccupied.begin(), wideOccupied.end(), 0);
    Window narrow, wide;
    narrow.occupied = narrowOccupied.data() + 1;
    wide.occupied = wideOccupied.data() + 1;

    auto generalSteps = [&] (int from, int to) __attribute__ ((always_inline))
    {
        for (int i = from; i <= to; ++i)
        {
            slide (narrow, i, narrowHalfWidth[i]);
            slide (wide, i, wideHalfWidth[i]);
            narrowOut[i] = narrow.count > 0 ? valueOf[selectRank (narrow, narrow.count / 2, useBitInstructions)] : values[i];
            wideOut[i] = wide.count > 0 ? valueOf[selectRank (wide, wide.count / 2, useBitInstructions)] : values[i];
        }
    };

    for (int bin = first; bin <= last;)
    {
        const int runLast = steadyRunEnd[(size_t) bin];
        if (runLast < 0)
        {
            generalSteps (bin, bin);
            ++bin;
            continue;
        }

        const int runFirst = bin;
        const int hn = narrowHalfWidth[runFirst], hw = wideHalfWidth[runFirst];
        const int atTop = steadyRunKind[(size_t) runFirst];
        if (useBitInstructions)
            steadyRunWithBitInstructions (bitOf, valueOf, runFirst, runLast, atTop, hn, hw, narrow, wide, narrowOut, wideOut);
        else
            steadyRunPortable (bitOf, valueOf, runFirst, runLast, atTop, hn, hw, narrow, wide, narrowOut, wideOut);
        bin = runLast + 1;
    }
}

bool SlidingMedian::bitInstructionsAreFast() noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid (1, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    const bool popcnt = (ecx & bit_POPCNT) != 0;
    unsigned family = (eax >> 8) & 0xf;
    if (family == 0xf)
        family += (eax >> 20) & 0xff;

    if (__get_cpuid_count (7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    // The fast path is compiled for BMI, BMI2, POPCNT and LZCNT together (see
    // steadyRunWithBitInstructions), so all four must be there.
    const bool bmi = (ebx & bit_BMI) != 0 && (ebx & bit_BMI2) != 0;
    const bool lzcnt = __get_cpuid (0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;

    unsigned vendor[4] = {};
    __get_cpuid (0, &vendor[3], &vendor[0], &vendor[2], &vendor[1]);
    const bool amd = vendor[0] == 0x68747541u; // "Auth"enticAMD
    return popcnt && bmi && lzcnt && ! (amd && family < 0x19);
#else
    return false;
#endif
}
