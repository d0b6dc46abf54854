/*
 * Compares complexMagnitudes bin by bin with a scalar double reference, on random interleaved real
 * and imaginary parts with extreme pairs planted in front.
 */
#include <gtest/gtest.h>

#include "dsp/ComplexMagnitudes.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

// Exactly the double-precision formula for every count (vectorised loops have tails), and
// finite at the largest finite inputs, where single-precision squares would overflow.
TEST (ComplexMagnitudes, MatchTheDoublePrecisionFormulaExactly)
{
    const float largest = std::numeric_limits<float>::max();
    std::mt19937 rng (3);
    // Powers of ten from 1e-40, subnormal as a float, to 1e38, still below the float maximum of
    // about 3.4e38.
    std::uniform_real_distribution<float> exponent (-40.0f, 38.0f);
    std::uniform_int_distribution<int> sign (0, 1);

    for (int count : { 0, 1, 2, 7, 1025 })
    {
        std::vector<float> spectrum ((size_t) (2 * count + 1), 0.0f);
        for (auto& v : spectrum)
            v = (sign (rng) ? -1.0f : 1.0f) * std::pow (10.0f, exponent (rng));
        if (count >= 2)
        {
            spectrum[0] = 0.5f * largest;
            spectrum[1] = -0.5f * largest;
            // The square of the smallest subnormal is zero in single precision but survives in
            // double, so this bin must not come out as 0.
            spectrum[2] = 0.0f;
            spectrum[3] = std::numeric_limits<float>::denorm_min();
        }

        const float guard = 12345.0f;
        std::vector<float> magnitudes ((size_t) count + 1, guard);
        complexMagnitudes (spectrum.data(), magnitudes.data(), count);

        for (int k = 0; k < count; ++k)
        {
            const double re = spectrum[(size_t) (2 * k)], im = spectrum[(size_t) (2 * k + 1)];
            ASSERT_EQ (magnitudes[(size_t) k], (float) std::sqrt (re * re + im * im)) << "count " << count << " bin " << k;
        }
        EXPECT_EQ (magnitudes[(size_t) count], guard) << "wrote past the end, count " << count;
        // Neighbouring floats near 2.4e38 lie about 2e31 apart, so the tolerance spans roughly
        // five steps.
        if (count >= 2)
            EXPECT_NEAR (magnitudes[0], 0.5f * largest * std::sqrt (2.0f), 1e32f);
    }
}
