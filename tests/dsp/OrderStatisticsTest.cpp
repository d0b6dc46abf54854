/*
 * Checks a selection routine that finds two order statistics in one call against a plain
 * standard-library selection. Each fixture makes a value from an index and a shared random
 * generator, and arrays of several lengths are filled from it. For each pair of ranks both results
 * must equal the reference exactly, and the input must come out unchanged.
 */
#include <gtest/gtest.h>

#include "dsp/OrderStatistics.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
// Takes the vector by value, because nth_element reorders what it works on; k must lie in 0 ..
// size - 1.
float nthBySort (std::vector<float> v, int k)
{
    std::nth_element (v.begin(), v.begin() + k, v.end());
    return v[(size_t) k];
}
} // namespace

// Every pair of positions the resonance stage and the edges ask for, on spectra that are
// spread out, bunched into one bucket, signed, or hold infinities.
TEST (OrderStatistics, SelectTwoMatchesNthElement)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<std::string, std::function<float (int, std::mt19937&)>>> fixtures {
        { "uniform", [] (int, std::mt19937& r) { return std::uniform_real_distribution<float> (-1.0f, 1.0f) (r); } },
        { "decades apart", [] (int, std::mt19937& r) { return std::pow (10.0f, std::uniform_real_distribution<float> (-20.0f, 20.0f) (r)); } },
        { "constant", [] (int, std::mt19937&) { return 0.3f; } },
        { "three values", [] (int, std::mt19937& r) { return (float) (r() % 3) - 1.0f; } },
        { "nearly equal", [] (int i, std::mt19937&) { return 1.0f + (float) (i % 5) * 1.0e-7f; } },
        { "signed zeros and infinities", [inf] (int i, std::mt19937&) { return i % 4 == 0 ? -0.0f : i % 4 == 1 ? 0.0f : i % 4 == 2 ? inf : -inf; } },
        { "zeros with one outlier", [] (int i, std::mt19937&) { return i == 700 ? 1.0e30f : 0.0f; } },
    };

    // One fixed seed serves all fixtures in turn, so reordering them or changing the lengths
    // changes the later random values.
    std::mt19937 rng (11);
    for (const auto& [name, value] : fixtures)
    {
        for (int n : { 1, 2, 7, 1025 })
        {
            std::vector<float> v ((size_t) n), scratch ((size_t) n);
            for (int i = 0; i < n; ++i)
                v[(size_t) i] = value (i, rng);
            const auto before = v;

            // For n = 1025 the pairs are (512, 922), (0, 1024) and (341, 341); for n = 1 all are
            // (0, 0).
            const std::vector<std::pair<int, int>> positions { { (n - 1) / 2, (n * 9) / 10 }, { 0, n - 1 }, { n / 3, n / 3 } };
            for (const auto& [kLow, kHigh] : positions)
            {
                float low = -1.0f, high = -1.0f;
                orderstats::selectTwo (v.data(), n, kLow, kHigh, scratch.data(), low, high);
                // Float equality treats -0.0 and 0.0 as equal, so the sign of a zero result is not
                // checked.
                EXPECT_EQ (low, nthBySort (v, kLow)) << name << ", n " << n << ", k " << kLow;
                EXPECT_EQ (high, nthBySort (v, kHigh)) << name << ", n " << n << ", k " << kHigh;
            }
            EXPECT_EQ (v, before) << name << ": the input is only read";
        }
    }
}
