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
    for (auto* w : { &narrow, &wide })
    {
        w->occupied.assign (m / 64 + 1, 0);
        w->member.assign ((size_t) n, 0);
    }
}

void SlidingMedian::Window::clear() noexcept
{
    std::fill (occupied.begin(), occupied.end(), 0);
    std::fill (member.begin(), member.end(), 0);
    lo = 0;
    hi = -1;
    count = 0;
    pos = 0;
    below = 0;
}

void SlidingMedian::Window::toggle (int rank, bool insert) noexcept
{
    const auto bit = std::uint64_t { 1 } << (rank & 63);
    const int side = rank < pos ? 1 : 0;
    if (insert)
    {
        occupied[(size_t) (rank >> 6)] |= bit;
        ++count;
        below += side;
    }
    else
    {
        occupied[(size_t) (rank >> 6)] &= ~bit;
        --count;
        below -= side;
    }
}

// Moves the candidate to the k-th occupied rank (0-based). Needs k < count.
int SlidingMedian::Window::select (int k) noexcept
{
    const auto* words = occupied.data();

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
            return pos;
        ++below;
    }
}

void SlidingMedian::rankValues (const float* values) noexcept
{
    const int m = last - first + 1;
    for (int j = first; j <= last; ++j)
        keysA[(size_t) (j - first)] = ((std::uint64_t) sortableKey (values[j]) << 32) | (std::uint32_t) j;

    // Stable least-significant-digit radix sort on the four key bytes: equal values keep
    // bin order, so every bin gets a distinct rank.
    int histogram[4][256] = {};
    for (int i = 0; i < m; ++i)
    {
        const auto key = (std::uint32_t) (keysA[(size_t) i] >> 32);
        for (int d = 0; d < 4; ++d)
            ++histogram[d][(key >> (8 * d)) & 0xff];
    }

    auto* src = keysA.data();
    auto* dst = keysB.data();
    for (int d = 0; d < 4; ++d)
    {
        auto* h = histogram[d];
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
            dst[h[(src[i] >> shift) & 0xff]++] = src[i];
        std::swap (src, dst);
    }

    for (int r = 0; r < m; ++r)
    {
        const int j = (int) (std::uint32_t) src[r];
        rankOfBin[(size_t) j] = r;
        valueOfRank[(size_t) r] = values[j];
    }
}

void SlidingMedian::slide (Window& w, int centre, int halfWidth) noexcept
{
    halfWidth = std::max (halfWidth, 0);
    const int newLo = std::max (first, centre - halfWidth);
    const int newHi = std::min (last, centre + halfWidth);

    auto update = [&] (int j)
    {
        const bool wanted = j >= newLo && j <= newHi && (j < centre - 1 || j > centre + 1);
        if (wanted != (w.member[(size_t) j] != 0))
        {
            w.member[(size_t) j] = wanted ? 1 : 0;
            w.toggle (rankOfBin[(size_t) j], wanted);
        }
    };

    if (w.hi < w.lo)
    {
        for (int j = newLo; j <= newHi; ++j)
            update (j);
    }
    else
    {
        // Only bins between the old and new edges, and next to the old and new centre, can
        // change membership.
        for (int j = std::min (w.lo, newLo); j < std::max (w.lo, newLo); ++j)
            update (j);
        for (int j = std::min (w.hi, newHi) + 1; j <= std::max (w.hi, newHi); ++j)
            update (j);
        for (int j = std::max (first, centre - 2); j <= std::min (last, centre + 1); ++j)
            update (j);
    }

    w.lo = newLo;
    w.hi = newHi;
}

float SlidingMedian::median (Window& w, const float* values, int centre) noexcept
{
    if (w.count == 0)
        return values[centre];
    return valueOfRank[(size_t) w.select (w.count / 2)];
}

void SlidingMedian::compute (const float* values,
                             const int* narrowHalfWidth, const int* wideHalfWidth,
                             float* narrowOut, float* wideOut) noexcept
{
    rankValues (values);
    narrow.clear();
    wide.clear();

    for (int i = first; i <= last; ++i)
    {
        slide (narrow, i, narrowHalfWidth[i]);
        slide (wide, i, wideHalfWidth[i]);
        narrowOut[i] = median (narrow, values, i);
        wideOut[i] = median (wide, values, i);
    }
}
