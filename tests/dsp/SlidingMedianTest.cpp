#include <gtest/gtest.h>

#include "dsp/ResonanceSuppression.h"
#include "dsp/SlidingMedian.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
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
    std::sort (collected.begin(), collected.end());
    return collected[collected.size() / 2];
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
        ASSERT_EQ (narrow[(size_t) i], referenceMedian (v, i, narrowW[(size_t) i])) << what << ", narrow, bin " << i;
        ASSERT_EQ (wide[(size_t) i], referenceMedian (v, i, wideW[(size_t) i])) << what << ", wide, bin " << i;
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
