#include "dsp/SlidingMedian.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
// The bits of a float as an unsigned key with the same order: negatives below positives,
// -0 just below +0.
inline std::uint32_t orderedBits (float v) noexcept
{
    std::uint32_t u;
    std::memcpy (&u, &v, sizeof u);
    return (u & 0x80000000u) != 0 ? ~u : (u | 0x80000000u);
}

// Membership is kept eight ranks to a 64-bit word, one byte per rank holding 0 or 1, so
// that the median can be looked for a word at a time. Multiplying such a word by `ones`
// leaves in each byte the sum of that byte and the ones below it.
constexpr std::uint64_t ones = 0x0101010101010101u;

inline std::uint64_t memberBit (int rank) noexcept
{
    return std::uint64_t { 1 } << (8 * (rank & 7));
}

inline int membersIn (std::uint64_t word) noexcept
{
    return (int) ((word * ones) >> 56);
}

// The place in the word of the member with `j` members below it (j < membersIn (word)):
// the number of bytes whose running sum is at most j. Setting the top bit of every byte of
// j first leaves it set exactly where the running sum does not exceed j.
inline int placeOfMember (std::uint64_t word, int j) noexcept
{
    const auto atMostJ = (((std::uint64_t) j | 0x80u) * ones - word * ones) & (ones << 7);
    return (int) (((atMostJ >> 7) * ones) >> 56);
}
} // namespace

SlidingMedian::SlidingMedian (int numValues)
    : n (std::max (numValues, 3))
{
    const auto m = (size_t) n - 2;
    keys.assign (m, 0);
    scratchKeys.assign (m, 0);
    rankOfBin.assign ((size_t) n, 0);
    valueOfRank.assign (m, 0.0f);
    narrowMembers.assign ((m + 7) / 8, 0);
    wideMembers.assign ((m + 7) / 8, 0);
}

void SlidingMedian::rankValues (const float* values) noexcept
{
    // A least-significant-digit radix sort over the four bytes of the keys. Each pass keeps
    // the order of equal bytes, so equal values rank by bin and every bin has its own rank.
    // A byte that all keys share needs no pass.
    const int m = n - 2;
    std::uint32_t counts[4][256] = {};
    for (int i = 0; i < m; ++i)
    {
        const auto key = orderedBits (values[i + 1]);
        keys[(size_t) i] = ((std::uint64_t) key << 32) | (std::uint32_t) (i + 1);
        for (int d = 0; d < 4; ++d)
            ++counts[d][(key >> (8 * d)) & 0xff];
    }

    auto* from = keys.data();
    auto* to = scratchKeys.data();
    for (int d = 0; d < 4; ++d)
    {
        const int shift = 32 + 8 * d;
        auto& next = counts[d];
        if (next[(from[0] >> shift) & 0xff] == (std::uint32_t) m)
            continue;

        std::uint32_t start = 0;
        for (auto& c : next)
            start += std::exchange (c, start);
        for (int i = 0; i < m; ++i)
            to[next[(from[i] >> shift) & 0xff]++] = from[i];
        std::swap (from, to);
    }

    for (int r = 0; r < m; ++r)
    {
        const auto bin = (int) (std::uint32_t) from[r];
        rankOfBin[(size_t) bin] = r;
        valueOfRank[(size_t) r] = values[bin];
    }
}

inline void SlidingMedian::moveRun (Window& w, Run& run, Run next) const noexcept
{
    auto enter = [&w, this] (int bin)
    {
        const int r = rankOfBin[(size_t) bin];
        w.members[r >> 3] += memberBit (r);
        ++w.count;
        w.membersBelow += (r >> 3) < w.word ? 1 : 0;
    };
    auto leave = [&w, this] (int bin)
    {
        const int r = rankOfBin[(size_t) bin];
        w.members[r >> 3] -= memberBit (r);
        --w.count;
        w.membersBelow -= (r >> 3) < w.word ? 1 : 0;
    };

    if (next.from == run.from + 1 && next.to == run.to + 1 && run.from <= run.to)
    {
        // The usual step: one bin leaves at the bottom and one enters at the top.
        leave (run.from);
        enter (next.to);
    }
    else if (next.to < next.from || run.to < run.from || next.from > run.to || next.to < run.from)
    {
        // Nothing in common (or one of them empty).
        for (int j = run.from; j <= run.to; ++j)
            leave (j);
        for (int j = next.from; j <= next.to; ++j)
            enter (j);
    }
    else
    {
        // Overlapping runs differ at their ends only.
        for (int j = run.from; j < next.from; ++j)
            leave (j);
        for (int j = next.from; j < run.from; ++j)
            enter (j);
        for (int j = next.to + 1; j <= run.to; ++j)
            leave (j);
        for (int j = run.to + 1; j <= next.to; ++j)
            enter (j);
    }
    run = next;
}

inline float SlidingMedian::medianAt (Window& w, const float* values, int centre, int halfWidth) const noexcept
{
    const int first = 1, last = n - 2;
    moveRun (w, w.low, { std::max (first, centre - halfWidth), centre - 2 });
    moveRun (w, w.high, { centre + 2, std::min (last, centre + halfWidth) });

    if (w.count == 0)
        return values[centre];

    // The median is the member with count / 2 members ranked under it. It lies in or near the
    // word of the last one: step word by word to the one that holds it.
    int wanted = w.count / 2 - w.membersBelow;
    while (wanted < 0)
    {
        const int c = membersIn (w.members[--w.word]);
        w.membersBelow -= c;
        wanted += c;
    }
    for (int c = membersIn (w.members[w.word]); wanted >= c; c = membersIn (w.members[++w.word]))
    {
        w.membersBelow += c;
        wanted -= c;
    }
    return valueOfRank[(size_t) (8 * w.word + placeOfMember (w.members[w.word], wanted))];
}

void SlidingMedian::compute (const float* values,
                             const int* narrowHalfWidth, const int* wideHalfWidth,
                             float* narrowOut, float* wideOut) noexcept
{
    rankValues (values);

    std::fill (narrowMembers.begin(), narrowMembers.end(), 0);
    std::fill (wideMembers.begin(), wideMembers.end(), 0);
    Window narrow, wide;
    narrow.members = narrowMembers.data();
    wide.members = wideMembers.data();

    for (int i = 1; i <= n - 2; ++i)
    {
        narrowOut[i] = medianAt (narrow, values, i, narrowHalfWidth[i]);
        wideOut[i] = medianAt (wide, values, i, wideHalfWidth[i]);
    }
}
