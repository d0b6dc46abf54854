#include "dsp/SlidingMedian.h"

#include <algorithm>
#include <cstring>

namespace
{
// Maps a float's bits to an unsigned key with the same order (negatives below positives).
inline std::uint32_t sortableKey (float v) noexcept
{
    std::uint32_t u;
    std::memcpy (&u, &v, sizeof u);
    return (u & 0x80000000u) != 0 ? ~u : (u | 0x80000000u);
}

inline int lowestSetBit (std::uint64_t x) noexcept { return __builtin_ctzll (x); }
inline int highestSetBit (std::uint64_t x) noexcept { return 63 - __builtin_clzll (x); }

// Moves the candidate to the k-th occupied rank (0-based) and returns it. Needs k < count.
template <typename Window>
inline int selectRank (Window& w, int k) noexcept
{
    const auto* words = w.occupied;
    int pos = w.pos, below = w.below;

    while (below > k)
    {
        // Largest occupied rank below pos.
        const int p = pos - 1;
        int wi = p >> 6;
        auto x = words[wi] & (~std::uint64_t { 0 } >> (63 - (p & 63)));
        while (x == 0)
            x = words[--wi];
        pos = (wi << 6) + highestSetBit (x);
        --below;
    }

    // Smallest occupied rank at or above pos; then step up until k ranks lie below.
    for (int from = pos;; from = pos + 1)
    {
        int wi = from >> 6;
        auto x = words[wi] & (~std::uint64_t { 0 } << (from & 63));
        while (x == 0)
            x = words[++wi];
        pos = (wi << 6) + lowestSetBit (x);

        if (below == k)
            break;
        ++below;
    }

    w.pos = pos;
    w.below = below;
    return pos;
}
} // namespace

SlidingMedian::SlidingMedian (int numValues)
    : n (std::max (numValues, 3)),
      first (1),
      last (n - 2)
{
    const auto m = (size_t) (last - first + 1);
    keysA.resize (m);
    keysB.resize (m);
    rankOfBin.assign ((size_t) n, 0);
    valueOfRank.assign (m, 0.0f);

    // One spare bit past the highest rank: the median candidate may rest there.
    narrowOccupied.assign (m / 64 + 1, 0);
    wideOccupied.assign (m / 64 + 1, 0);
}

void SlidingMedian::rankValues (const float* values) noexcept
{
    const int m = last - first + 1;
    auto* src = keysA.data();
    auto* dst = keysB.data();

    // Stable least-significant-digit radix sort on the four key bytes: equal values keep
    // bin order, so every bin gets a distinct rank.
    int histogram[4][256] = {};
    for (int i = 0; i < m; ++i)
    {
        const auto key = sortableKey (values[first + i]);
        src[i] = ((std::uint64_t) key << 32) | (std::uint32_t) (first + i);
        ++histogram[0][key & 0xff];
        ++histogram[1][(key >> 8) & 0xff];
        ++histogram[2][(key >> 16) & 0xff];
        ++histogram[3][key >> 24];
    }

    for (int d = 0; d < 4; ++d)
    {
        int* h = histogram[d];
        const int shift = 32 + 8 * d;
        if (h[(src[0] >> shift) & 0xff] == m)
            continue; // every key shares this byte

        int offset = 0;
        for (int b = 0; b < 256; ++b)
        {
            const int c = h[b];
            h[b] = offset;
            offset += c;
        }
        for (int i = 0; i < m; ++i)
        {
            const auto item = src[i];
            dst[h[(item >> shift) & 0xff]++] = item;
        }
        std::swap (src, dst);
    }

    int* rankOf = rankOfBin.data();
    float* valueOf = valueOfRank.data();
    for (int r = 0; r < m; ++r)
    {
        const int j = (int) (std::uint32_t) src[r];
        rankOf[j] = r;
        valueOf[r] = values[j];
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
            const auto rank = rankOfBin[(size_t) j];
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

void SlidingMedian::compute (const float* values,
                             const int* narrowHalfWidth, const int* wideHalfWidth,
                             float* narrowOut, float* wideOut) noexcept
{
    rankValues (values);

    const int* rankOf = rankOfBin.data();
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
            w.remove (rankOf[w.lo]);
        else if (newLo != w.lo)
        {
            for (int j = w.lo; j < newLo; ++j)
                w.remove (rankOf[j]);
            for (int j = newLo; j < w.lo; ++j)
                w.insert (rankOf[j]);
        }
        if (newHi == w.hi + 1)
            w.insert (rankOf[newHi]);
        else
            for (int j = w.hi + 1; j <= newHi; ++j)
                w.insert (rankOf[j]);
        if (centre - 2 >= newLo)
            w.insert (rankOf[centre - 2]);
        if (centre + 1 <= w.hi)
            w.remove (rankOf[centre + 1]);

        w.lo = newLo;
        w.hi = newHi;
        w.centre = centre;
        w.halfWidth = halfWidth;
    };

    std::fill (narrowOccupied.begin(), narrowOccupied.end(), 0);
    std::fill (wideOccupied.begin(), wideOccupied.end(), 0);
    Window narrow, wide;
    narrow.occupied = narrowOccupied.data();
    wide.occupied = wideOccupied.data();

    for (int i = first; i <= last; ++i)
    {
        slide (narrow, i, narrowHalfWidth[i]);
        slide (wide, i, wideHalfWidth[i]);
        narrowOut[i] = narrow.count > 0 ? valueOf[selectRank (narrow, narrow.count / 2)] : values[i];
        wideOut[i] = wide.count > 0 ? valueOf[selectRank (wide, wide.count / 2)] : values[i];
    }
}
