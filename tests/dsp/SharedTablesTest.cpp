#include <gtest/gtest.h>

#include "dsp/FastMath.h"
#include "dsp/SharedTables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace
{
// E1 (x) = integral over u >= 0 of exp (-x e^u) du (substituting t = e^u in the definition),
// by Simpson's rule: a route independent of the series and continued fraction the table
// is built from.
double referenceE1 (double x)
{
    const double upper = std::log (800.0 / x); // integrand below e^-800 beyond
    const int n = 16000;
    const double h = upper / n;
    double sum = 0.0;
    for (int i = 0; i <= n; ++i)
    {
        const double f = std::exp (-x * std::exp (i * h));
        sum += f * (i == 0 || i == n ? 1.0 : (i % 2 ? 4.0 : 2.0));
    }
    return sum * h / 3.0;
}

double gridPoint (double index)
{
    return std::exp2 (index / 1024.0 * expIntegralGridSpan + expIntegralGridStart);
}

class SharedTables : public ::testing::Test
{
protected:
    void SetUp() override { initialiseSharedTables(); }
};
} // namespace

TEST_F (SharedTables, FastLog10EdgeValues)
{
    EXPECT_EQ (fastLog10 (0.0f), -38.5f);
    EXPECT_EQ (fastLog10 (-0.0f), -38.5f);
    EXPECT_EQ (fastLog10 (-3.0f), -38.5f);
    EXPECT_EQ (fastLog10 (std::numeric_limits<float>::quiet_NaN()), -38.5f);
    EXPECT_EQ (fastLog10 (1.0f), 0.0f);

    // Powers of two hit table entry 0 exactly, leaving only the exponent term.
    for (int e = -126; e <= 127; ++e)
        ASSERT_EQ (fastLog10 (std::ldexp (1.0f, e)), (float) e * 0.30103f) << "2^" << e;

    // Subnormal inputs keep their true exponent instead of reading as 2^-127.
    EXPECT_NEAR (fastLog10 (1.0e-40f), -40.0f, 1e-4f);
    EXPECT_NEAR (fastLog10 (std::numeric_limits<float>::denorm_min()), std::log10 (1.4e-45), 1e-3);
}

TEST_F (SharedTables, FastLog10AgreesWithDoublePrecision)
{
    for (int i = 0; i < 1025; ++i)
        ASSERT_NEAR (log10Table[(size_t) i], std::log10 (1.0 + i / 1024.0), 6e-8) << "entry " << i;

    // Interpolation error <= h^2 / 8 * max |f''| = 5.2e-8 with h = 1/1024; the constant
    // 0.30103 is 4.3e-9 above log10 (2) per octave; two single-precision roundings of a
    // result up to 38 in size add up to 2.4e-7 of its size.
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> exponent (-37.0, 38.0);
    for (int n = 0; n < 20000; ++n)
    {
        const auto x = (float) std::pow (10.0, exponent (rng));
        const double expected = std::log10 ((double) x);
        ASSERT_NEAR (fastLog10 (x), expected, 2e-7 + 3e-7 * std::abs (expected)) << "x = " << x;
    }
}

TEST_F (SharedTables, ExpIntegralEnds)
{
    EXPECT_NEAR (expIntegralTable[0], 8.6332, 1e-3);
    EXPECT_EQ (expIntegral (1.0e-4f), expIntegralTable[0]);
    EXPECT_EQ (expIntegral (1.0e-9f), expIntegralTable[0]);
    EXPECT_EQ (expIntegral (0.0f), expIntegralTable[0]);
    EXPECT_EQ (expIntegral (-1.0f), expIntegralTable[0]);
    EXPECT_EQ (expIntegral (50.0f), 0.0f);
    EXPECT_EQ (expIntegral (1.0e6f), 0.0f);
    EXPECT_TRUE (std::isfinite (expIntegral (std::numeric_limits<float>::quiet_NaN())));
}

TEST_F (SharedTables, ExpIntegralAgreesWithDoublePrecision)
{
    // Every table entry, to single-precision rounding; this covers the stretch just above 1
    // where a truncated asymptotic series is useless.
    for (int i = 0; i < 1025; ++i)
    {
        const double expected = referenceE1 (gridPoint (i));
        ASSERT_NEAR (expIntegralTable[(size_t) i], expected, 2e-7 * expected + 1e-30) << "entry " << i;
    }

    // Between entries: as a function of u = ln x, f'' = x e^-x <= 1/e and the step is
    // 0.0128, so linear interpolation is off by at most 7.6e-6.
    for (double index = 0.5; index < 1024.0; index += 1.37)
    {
        const double x = gridPoint (index);
        ASSERT_NEAR (expIntegral ((float) x), referenceE1 (x), 1e-5) << "x = " << x;
    }
}

TEST_F (SharedTables, SecondInitialisationChangesNothing)
{
    const auto logCopy = log10Table;
    const auto e1Copy = expIntegralTable;
    initialiseSharedTables();
    EXPECT_EQ (log10Table, logCopy);
    EXPECT_EQ (expIntegralTable, e1Copy);
}

namespace
{
// Distance in representable floats between two finite floats of any sign.
std::int64_t ulpDistance (float a, float b)
{
    auto ordered = [] (float f)
    {
        std::int32_t i;
        std::memcpy (&i, &f, sizeof i);
        return i < 0 ? (std::int64_t) std::numeric_limits<std::int32_t>::min() - i : (std::int64_t) i;
    };
    return std::abs (ordered (a) - ordered (b));
}
} // namespace

TEST (FastMath, AgreesWithTheLibraryWithinAFewUlp)
{
    struct Case
    {
        const char* name;
        float (*fast) (float);
        float (*library) (float);
        float lowest, highest;
        bool logarithmicSpacing;
        std::int64_t ulpBound;
    };
    const float smallest = std::numeric_limits<float>::min(), largest = std::numeric_limits<float>::max();
    const Case cases[] = {
        // The span of the exponential-integral table, then every positive normal float.
        { "log2", fastmath::log2, [] (float x) { return std::log2 (x); }, 1.0e-4f, 50.0f, true, 2 },
        { "log2", fastmath::log2, [] (float x) { return std::log2 (x); }, smallest, largest, true, 2 },
        // Where the gain floor needs it, then every positive normal float.
        { "log10", fastmath::log10, [] (float x) { return std::log10 (x); }, 1.0f, 10.0f, false, 3 },
        { "log10", fastmath::log10, [] (float x) { return std::log10 (x); }, smallest, largest, true, 3 },
        // Half the exponential integral (0 to 4.32), then the whole stated range.
        { "exp", fastmath::exp, [] (float x) { return std::exp (x); }, 0.0f, 4.5f, false, 1 },
        { "exp", fastmath::exp, [] (float x) { return std::exp (x); }, -87.0f, 88.0f, false, 1 },
    };

    std::mt19937 rng (5);
    for (const auto& c : cases)
    {
        std::uniform_real_distribution<double> u (0.0, 1.0);
        auto sample = [&] (double q)
        {
            const double x = c.logarithmicSpacing ? std::exp (std::log ((double) c.lowest) + q * std::log ((double) c.highest / (double) c.lowest))
                                                  : (double) c.lowest + q * ((double) c.highest - (double) c.lowest);
            return std::clamp ((float) x, c.lowest, c.highest);
        };
        std::int64_t worst = 0;
        float worstAt = 0.0f;
        for (int n = 0; n < 200000; ++n)
        {
            const float x = n == 0 ? c.lowest : (n == 1 ? c.highest : sample (u (rng)));
            const auto d = ulpDistance (c.fast (x), c.library (x));
            if (d > worst)
            {
                worst = d;
                worstAt = x;
            }
        }
        EXPECT_LE (worst, c.ulpBound) << c.name << " on [" << c.lowest << ", " << c.highest << "], worst at " << worstAt;
    }

    // Exact at the points the floor and the table positions start from.
    EXPECT_EQ (fastmath::log2 (1.0f), 0.0f);
    EXPECT_EQ (fastmath::log10 (1.0f), 0.0f);
    EXPECT_EQ (fastmath::exp (0.0f), 1.0f);
    EXPECT_EQ (fastmath::log2 (0.25f), -2.0f);
}
