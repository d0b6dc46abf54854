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
    bitOfBin.assign ((size_t) n, 0);
    wordOfBin.assign ((size_t) n, 0);
    valueOfRank.assign (m, 0.0f);
    members.assign ((m + 7) / 8, 0);
}

void SlidingMedian::rankValues (const float* values, int fromBin, int toBin) noexcept
{
    // A least-significant-digit radix sort over the four bytes of the keys. Each pass keeps
    // the order of equal bytes, so equal values rank by bin and every bin has its own rank.
    // A byte that all keys share needs no pass.
    const int m = toBin - fromBin + 1;
    ranked = m;
    std::uint32_t counts[4][256] = {};
    for (int i = 0; i < m; ++i)
    {
        const auto key = orderedBits (values[fromBin + i]);
        keys[(size_t) i] = ((std::uint64_t) key << 32) | (std::uint32_t) (fromBin + i);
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
        bitOfBin[(size_t) bin] = memberBit (r);
        wordOfBin[(size_t) bin] = r >> 3;
        valueOfRank[(size_t) r] = values[bin];
    }
}

// The member with `wanted` members ranked under it, stepping word by word from the word of
// the last median, which it lies in or near.
inline float SlidingMedian::memberAt (const std::uint64_t* memberWords, int wanted, int& word, int& below) const noexcept
{
    wanted -= below;
    while (wanted < 0)
    {
        const int c = membersIn (memberWords[--word]);
        below -= c;
        wanted += c;
    }
    for (int c = membersIn (memberWords[word]); wanted >= c; c = membersIn (memberWords[++word]))
    {
        below += c;
        wanted -= c;
    }
    return valueOfRank[(size_t) (8 * word + placeOfMember (memberWords[word], wanted))];
}

void SlidingMedian::slide (const float* values, const int* halfWidth, int from, int to, float* out) noexcept
{
    const int first = 1, last = n - 2;
    std::fill_n (members.begin(), (ranked + 7) / 8, 0);
    std::uint64_t* const words = members.data();

    // The neighbourhood: its runs below and above the centre, its member count, and the word
    // of the last median with the members in the words under it. Locals, so that the loops
    // keep them in registers.
    BinRun low, high;
    int count = 0, word = 0, below = 0;
    const auto move = [&] (int bin, bool entering)
    {
        const int at = wordOfBin[(size_t) bin];
        words[at] += entering ? bitOfBin[(size_t) bin] : 0 - bitOfBin[(size_t) bin];
        below += at < word ? (entering ? 1 : -1) : 0;
        count += entering ? 1 : -1;
    };
    const auto enter = [&] (int bin) { move (bin, true); };
    const auto leave = [&] (int bin) { move (bin, false); };

    for (int i = from; i <= to;)
    {
        // Any step: runs of any length, clamped at both ends, or empty.
        const int h = halfWidth[i];
        moveRun (low, { std::max (first, i - h), i - 2 }, leave, enter);
        moveRun (high, { i + 2, std::min (last, i + h) }, leave, enter);
        out[i] = count == 0 ? values[i] : memberAt (words, count / 2, word, below);
        ++i;

        // The usual step: while the half-width stays and the runs are not clamped at the
        // bottom, one bin leaves and one enters at each end of both runs (none enters at the
        // top once the high run reaches the last bin).
        if (h < 2 || i - h <= first)
            continue;
        const int stepsFrom = i;
        int end = i;
        while (end <= to && end + 2 <= last && halfWidth[end] == h)
            ++end;
        for (const int full = std::min (end, last - h + 1); i < full; ++i)
        {
            leave (i - h - 1);
            enter (i - 2);
            leave (i + 1);
            enter (i + h);
            out[i] = memberAt (words, count / 2, word, below);
        }
        for (; i < end; ++i)
        {
            leave (i - h - 1);
            enter (i - 2);
            leave (i + 1);
            out[i] = memberAt (words, count / 2, word, below);
        }
        if (i > stepsFrom)
        {
            low = { i - 1 - h, i - 3 };
            high = { i + 1, std::min (last, i - 1 + h) };
        }
    }
}

void SlidingMedian::compute (const float* values,
                             const int* narrowHalfWidth, const int* wideHalfWidth,
                             float* narrowOut, float* wideOut) noexcept
{
    compute (values, narrowHalfWidth, wideHalfWidth, 1, n - 2, narrowOut, wideOut);
}

void SlidingMedian::compute (const float* values,
                             const int* narrowHalfWidth, const int* wideHalfWidth,
                             int from, int to, float* narrowOut, float* wideOut) noexcept
{
    from = std::max (from, 1);
    to = std::min (to, n - 2);
    if (to < from)
        return;

    // Only the values these neighbourhoods hold are ranked.
    const auto reach = reachOf (narrowHalfWidth, wideHalfWidth, from, to, n);
    rankValues (values, reach.from, reach.to);
    slide (values, narrowHalfWidth, from, to, narrowOut);
    slide (values, wideHalfWidth, from, to, wideOut);
}
