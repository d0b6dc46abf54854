#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "dsp/FastMath.h"

// Process-wide lookup tables shared by every engine of every plug-in instance. They are
// built once, on the message thread, by the first stage constructed in the loaded module
// that reads them (NoiseReducer, AnalysisFeed), and only read afterwards (from any thread,
// without a lock).
//
// Code that calls fastLog10 or expIntegral without owning such a stage (tests, tools) calls
// initialiseSharedTables first; it is cheap after the first call.

inline constexpr int sharedTableSize = 1025;

// Entry i = log10 (1 + i / 1024): the mantissa part of a decimal logarithm.
extern std::array<float, sharedTableSize> log10Table;

// Entry i = E1 (x_i), the exponential integral on a logarithmic grid from 1e-4 (i = 0) to
// 50 (i = 1024): x_i = 2^(i / 1024 * expIntegralGridSpan + expIntegralGridStart).
extern std::array<float, sharedTableSize> expIntegralTable;

inline constexpr float expIntegralGridStart = -13.287712f; // log2 (1e-4)
inline constexpr float expIntegralGridSpan = 18.931568f;   // log2 (50) - log2 (1e-4)
inline constexpr float expIntegralLowest = 1.0e-4f;
inline constexpr float expIntegralHighest = 50.0f;

// Builds both tables on the first call in the process; later calls do nothing.
void initialiseSharedTables();

// Decimal logarithm from the binary exponent and an interpolated mantissa table.
// Returns -38.5 for x <= 0 (and for NaN). Exact (0.30103 * e) for powers of two 2^e.
// Inline: the display feed calls it twice per bin and frame.
inline float fastLog10 (float x) noexcept
{
    if (! (x > 0.0f))
        return -38.5f;

    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    int exponent = (int) ((bits >> 23) & 0xffu) - 127;

    if ((bits & 0x7f800000u) == 0)
    {
        // Subnormal: normalise first, so the mantissa lies in [1, 2) like everywhere else.
        x *= 8388608.0f; // 2^23
        std::memcpy (&bits, &x, sizeof bits);
        exponent = (int) ((bits >> 23) & 0xffu) - 127 - 23;
    }

    const std::uint32_t mantissaBits = (bits & 0x007fffffu) | 0x3f800000u;
    float mantissa;
    std::memcpy (&mantissa, &mantissaBits, sizeof mantissa);

    constexpr int lastSegment = sharedTableSize - 2;
    const float t = (mantissa - 1.0f) * 1024.0f;
    const int i = std::min (std::max ((int) t, 0), lastSegment);
    const float a = log10Table[(size_t) i];
    const float b = log10Table[(size_t) i + 1];
    return a + (b - a) * (t - (float) i) + (float) exponent * 0.30103f;
}

// Exponential integral E1 (x) by linear interpolation on the log grid: the first entry for
// x <= 1e-4, 0 for x >= 50.
float expIntegral (float x) noexcept;

// The two halves of expIntegral inside the grid, for loops that settle the two ends
// themselves: the position of x in (1e-4, 50) on the grid (entry index plus fraction),
// then the interpolation at a position (its integer part clamped to 0..1023).
inline float expIntegralPosition (float x) noexcept
{
    return (fastmath::log2 (x) - expIntegralGridStart) / expIntegralGridSpan * 1024.0f;
}

inline float expIntegralAt (float position) noexcept
{
    constexpr int lastSegment = sharedTableSize - 2;
    const int i = std::min (std::max ((int) position, 0), lastSegment);
    const float a = expIntegralTable[(size_t) i];
    const float b = expIntegralTable[(size_t) i + 1];
    return a + (b - a) * (position - (float) i);
}

// The exponential integral in double precision, as the table is built from it: power series
// up to 1, continued fraction above. Exposed for the table's own checks.
double exactExpIntegral (double x) noexcept;
