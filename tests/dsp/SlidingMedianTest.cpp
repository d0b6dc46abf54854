#include <gtest/gtest.h>

#include "dsp/CoarseMedian.h"
#include "dsp/ResonanceSuppression.h"
#include "dsp/SlidingMedian.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
// A float's bits as a key in the order the medians use: negatives (NaNs with the sign set
// lowest) below -0, below +0, below the positives, infinity and the NaNs.
std::uint32_t bitsOf (float v)
{
    std::uint32_t u;
    std::memcpy (&u, &v, sizeof u);
    return u;
}

std::uint32_t orderKey (float v)
{
    const auto u = bitsOf (v);
    return (u & 0x80000000u) != 0 ? ~u : (u | 0x80000000u);
}

// The obvious way: collect the neighbourhood, sort it, take the upper middle.
float referenceMedian (const std::vector<float>& v, int i, int halfWidth)
{
    const int n = (int) v.size();
    std::vector<float> collected;
    for (int j = std::max (1, i - halfWidth); j <= std::min (n - 2, i + halfWidth); ++j)
        if (j < i - 1 || j > i + 1)
            collected.push_back (v[(size_t) j]);
    if (collected.empty())
        return v[(size_t) i];
    std::sort (collected.begin(), collected.end(), [] (float a, float b) { return orderKey (a) < orderKey (b); });
    return collected[collected.size() / 2];
}

// Equal to the bit: NaNs included, -0 apart from +0.
::testing::AssertionResult sameBits (float a, float b)
{
    if (bitsOf (a) == bitsOf (b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " against " << b;
}

struct Fixture
{
    std::string name;
    std::function<float (int, std::mt19937&)> value;
};

std::vector<Fixture> spectra()
{
    return {
        { "random", [] (int, std::mt19937& r) { return std::uniform_real_distribution<float> (0.0f, 1.0f) (r); } },
        { "rayleigh", [] (int, std::mt19937& r) { return std::abs (std::normal_distribution<float> (0.0f, 1.0f) (r)) * 100.0f; } },
        { "few distinct values", [] (int, std::mt19937& r) { return (float) (r() % 3); } },
        { "constant", [] (int, std::mt19937&) { return 0.25f; } },
        { "constant runs", [] (int i, std::mt19937&) { return (float) ((i / 7) % 4); } },
        { "increasing", [] (int i, std::mt19937&) { return (float) i; } },
        { "decreasing", [] (int i, std::mt19937&) { return (float) (5000 - i); } },
        { "alternating", [] (int i, std::mt19937&) { return (i & 1) != 0 ? 1.0e3f : 1.0e-3f; } },
        { "spikes on zeros", [] (int i, std::mt19937&) { return i % 37 == 0 ? 1.0e6f : 0.0f; } },
        { "signed with zeros", [] (int i, std::mt19937& r) { return i % 5 == 0 ? (i % 2 == 0 ? 0.0f : -0.0f) : std::normal_distribution<float> (0.0f, 1.0f) (r); } },
        // An overflowing frame: infinities and NaNs of both signs among tiny and huge values.
        { "non-finite and tiny", [] (int, std::mt19937& r) {
              const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
              const float pick[] = { inf, -inf, nan, -nan, 1.0e-45f, -1.0e-44f, 1.1e-38f, 0.0f, -0.0f, 3.0e38f, 1.0f, 2.0f };
              return pick[r() % std::size (pick)]; } },
    };
}

void expectSameAsSort (SlidingMedian& sm, const std::vector<float>& v,
                       const std::vector<int>& narrowW, const std::vector<int>& wideW, const std::string& what)
{
    const int n = (int) v.size();
    std::vector<float> narrow ((size_t) n, -1.0f), wide ((size_t) n, -1.0f);
    sm.compute (v.data(), narrowW.data(), wideW.data(), narrow.data(), wide.data());
    for (int i = 1; i < n - 1; ++i)
    {
        ASSERT_TRUE (sameBits (narrow[(size_t) i], referenceMedian (v, i, narrowW[(size_t) i]))) << what << ", narrow, bin " << i;
        ASSERT_TRUE (sameBits (wide[(size_t) i], referenceMedian (v, i, wideW[(size_t) i]))) << what << ", wide, bin " << i;
    }
}

// Bins from .. to only: those match the sort, every other entry keeps what it held.
void expectPartSameAsSort (SlidingMedian& sm, CoarseMedian& cm, const std::vector<float>& v,
                           const std::vector<int>& narrowW, const std::vector<int>& wideW,
                           int from, int to, const std::string& what)
{
    const int n = (int) v.size();
    constexpr float untouched = -12345.0f;
    constexpr std::uint16_t untouchedBucket = 65535;
    std::vector<float> narrow ((size_t) n, untouched), wide ((size_t) n, untouched);
    std::vector<std::uint16_t> narrowB ((size_t) n, untouchedBucket), wideB ((size_t) n, untouchedBucket);
    sm.compute (v.data(), narrowW.data(), wideW.data(), from, to, narrow.data(), wide.data());
    cm.compute (v.data(), narrowW.data(), wideW.data(), from, to, narrowB.data(), wideB.data());
    for (int i = 0; i < n; ++i)
    {
        if (i >= std::max (1, from) && i <= std::min (n - 2, to))
        {
            const float expectedNarrow = referenceMedian (v, i, narrowW[(size_t) i]);
            const float expectedWide = referenceMedian (v, i, wideW[(size_t) i]);
            ASSERT_TRUE (sameBits (narrow[(size_t) i], expectedNarrow)) << what << ", narrow, bin " << i;
            ASSERT_TRUE (sameBits (wide[(size_t) i], expectedWide)) << what << ", wide, bin " << i;
            ASSERT_EQ (narrowB[(size_t) i], CoarseMedian::bucketOf (expectedNarrow)) << what << ", narrow bucket, bin " << i;
            ASSERT_EQ (wideB[(size_t) i], CoarseMedian::bucketOf (expectedWide)) << what << ", wide bucket, bin " << i;
        }
        else
        {
            ASSERT_EQ (narrow[(size_t) i], untouched) << what << ", bin " << i;
            ASSERT_EQ (wide[(size_t) i], untouched) << what << ", bin " << i;
            ASSERT_EQ (narrowB[(size_t) i], untouchedBucket) << what << ", bin " << i;
            ASSERT_EQ (wideB[(size_t) i], untouchedBucket) << what << ", bin " << i;
        }
    }
}
} // namespace

// The engine's own neighbourhood sizes over a full 1025-bin spectrum, one object reused for
// every fixture (so nothing leaks from one call into the next).
TEST (SlidingMedian, MatchesSortWithEngineNeighbourhoods)
{
    constexpr int n = 1025;
    std::vector<int> narrowW (n), wideW (n);
    for (int k = 0; k < n; ++k)
    {
        narrowW[(size_t) k] = resonancerules::narrowHalfWidth (k);
        wideW[(size_t) k] = resonancerules::wideHalfWidth (k);
    }

    SlidingMedian sm (n);
    std::mt19937 rng (42);
    for (const auto& f : spectra())
    {
        // Several frames of each kind, as a running engine feeds it.
        for (int frame = 0; frame < 4; ++frame)
        {
            std::vector<float> v (n);
            for (int i = 0; i < n; ++i)
                v[(size_t) i] = f.value (i, rng);
            expectSameAsSort (sm, v, narrowW, wideW, f.name);
        }
    }
}

// Half-widths that jump up and down from bin to bin (negative ones mean an empty
// neighbourhood), and spectra shorter than a neighbourhood: the runs either side of the
// centre move arbitrarily, vanish and clamp at both ends.
TEST (SlidingMedian, MatchesSortWithIrregularWidthsAndShortSpectra)
{
    std::mt19937 rng (7);
    for (int n : { 3, 4, 5, 9, 64, 300 })
    {
        SlidingMedian sm (n);
        for (const auto& f : spectra())
        {
            std::vector<float> v ((size_t) n);
            std::vector<int> narrowW ((size_t) n), wideW ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                v[(size_t) i] = f.value (i, rng);
                narrowW[(size_t) i] = (int) (rng() % 12);
                wideW[(size_t) i] = (int) (rng() % 120) - 4;
            }
            expectSameAsSort (sm, v, narrowW, wideW, f.name + ", n " + std::to_string (n));
        }
    }
}

// Half-widths that hold for stretches of bins and then change, as the engine's do, but with
// stretches of any length and widths from empty to wider than the spectrum: the sliding
// loop is entered and left at every kind of place, clamped and not.
TEST (SlidingMedian, MatchesSortWithWidthsHeldOverStretches)
{
    std::mt19937 rng (11);
    for (int n : { 9, 64, 300, 1025 })
    {
        SlidingMedian sm (n);
        for (const auto& f : spectra())
        {
            std::vector<float> v ((size_t) n);
            std::vector<int> narrowW ((size_t) n), wideW ((size_t) n);
            for (int i = 0; i < n; ++i)
                v[(size_t) i] = f.value (i, rng);
            for (auto* widths : { &narrowW, &wideW })
                for (int i = 0; i < n;)
                {
                    const int stretch = 1 + (int) (rng() % 40), width = (int) (rng() % 70) - 2;
                    for (const int end = std::min (n, i + stretch); i < end; ++i)
                        (*widths)[(size_t) i] = width;
                }
            expectSameAsSort (sm, v, narrowW, wideW, f.name + ", n " + std::to_string (n));
        }
    }
}

// A part of the spectrum, as the resonance stage asks for it (the bins of its range exactly,
// the buckets of the others): the exact medians and the buckets of the part match the sort,
// and nothing outside it is written. Parts at both ends, inside, single bins, empty ones and
// ones reaching past the spectrum; engine widths and widths held over random stretches; one
// object of each kind for every call, as the stage keeps them.
TEST (SlidingMedian, PartsOfTheSpectrumMatchSortAndLeaveTheRest)
{
    constexpr int n = 1025;
    std::vector<int> engineNarrow (n), engineWide (n);
    for (int k = 0; k < n; ++k)
    {
        engineNarrow[(size_t) k] = resonancerules::narrowHalfWidth (k);
        engineWide[(size_t) k] = resonancerules::wideHalfWidth (k);
    }
    std::mt19937 rng (23);
    std::vector<int> heldNarrow (n), heldWide (n);
    for (auto* widths : { &heldNarrow, &heldWide })
        for (int i = 0; i < n;)
        {
            const int stretch = 1 + (int) (rng() % 40), width = (int) (rng() % 110) - 2;
            for (const int end = std::min (n, i + stretch); i < end; ++i)
                (*widths)[(size_t) i] = width;
        }

    const std::pair<int, int> parts[] = { { 7, 430 }, { 1, 6 }, { 431, 1023 }, { 1, 1023 }, { 300, 300 },
                                          { 500, 499 }, { -5, 40 }, { 1000, 2000 }, { 240, 241 } };
    SlidingMedian sm (n);
    CoarseMedian cm (n);
    for (const auto& f : spectra())
    {
        std::vector<float> v (n);
        for (int i = 0; i < n; ++i)
            v[(size_t) i] = f.value (i, rng);
        for (auto [from, to] : parts)
        {
            const auto what = f.name + ", bins " + std::to_string (from) + ".." + std::to_string (to);
            expectPartSameAsSort (sm, cm, v, engineNarrow, engineWide, from, to, what);
            expectPartSameAsSort (sm, cm, v, heldNarrow, heldWide, from, to, what + ", held widths");
        }
    }
}

// Buckets keep the order of the values and are a quarter of an octave wide where the values
// are normal, exactly twice as high one octave of buckets up.
TEST (CoarseMedian, BucketsKeepOrderAndDouble)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float ascending[] = { -inf, -1.0f, -0.0f, 0.0f, 1.0e-45f, 1.1e-38f, 1.2e-38f, 1.0f, 1.249f, 1.25f,
                                1.9f, 2.0f, 3.4e38f, inf };
    for (size_t i = 1; i < std::size (ascending); ++i)
        EXPECT_LE (CoarseMedian::bucketOf (ascending[i - 1]), CoarseMedian::bucketOf (ascending[i])) << ascending[i];
    EXPECT_EQ (CoarseMedian::bucketOf (-0.0f), 0);
    EXPECT_EQ (CoarseMedian::bucketOf (0.0f), 1);
    EXPECT_EQ (CoarseMedian::bucketOf (1.17549435e-38f), CoarseMedian::firstNormal);
    EXPECT_EQ (CoarseMedian::bucketOf (3.4e38f), CoarseMedian::lastFinite);
    EXPECT_EQ (CoarseMedian::bucketOf (inf), CoarseMedian::nonFinite);
    EXPECT_EQ (CoarseMedian::bucketOf (std::numeric_limits<float>::quiet_NaN()), CoarseMedian::nonFinite);
    EXPECT_EQ (CoarseMedian::bucketOf (1.0f), CoarseMedian::bucketOf (1.249f));
    EXPECT_EQ (CoarseMedian::bucketOf (1.0f) + 1, CoarseMedian::bucketOf (1.25f));
    EXPECT_EQ (CoarseMedian::bucketOf (1.0f) + CoarseMedian::bucketsPerOctave, CoarseMedian::bucketOf (2.0f));
}
