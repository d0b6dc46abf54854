#pragma once

#include <cstdint>
#include <cstring>

// Single-precision exp, log2 and log10 without library calls, for loops over the bins of
// a frame. Everything is plain arithmetic, integer reinterpretation and selection by bit
// masks, so that a loop calling them compiles to straight SIMD code (SSE2 is enough): a
// call into libm stops the vectoriser and costs more than the whole polynomial.
//
// Range reduction through the exponent bits, then the classic single-precision minimax
// polynomials. Accurate to a few ulp of the library functions over the ranges stated
// (the shared-table tests measure it). fastLog10 in SharedTables.h is another thing: the
// display's table logarithm, coarser near 1 but defined for 0 and subnormals.

namespace fastmath
{
namespace detail
{
inline float fromBits (std::uint32_t bits) noexcept
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

inline std::uint32_t toBits (float f) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &f, sizeof bits);
    return bits;
}
} // namespace detail

// c ? a : b by bit masks. Both values are computed anyway; unlike a conditional, this
// gives the optimiser nothing to thread or sink into branches, so loops stay vectorisable.
inline float select (bool c, float a, float b) noexcept
{
    const std::uint32_t mask = 0u - (std::uint32_t) c;
    return detail::fromBits ((detail::toBits (a) & mask) | (detail::toBits (b) & ~mask));
}

namespace detail
{
// Splits a positive normal x into 2^e * (1 + f) with 1 + f in [sqrt(0.5), sqrt(2)) and
// returns f; ln (1 + f) = f + tail.
inline float logReduce (float x, float& e, float& tail) noexcept
{
    const std::uint32_t bits = toBits (x);
    const int exponent = (int) (bits >> 23) - 126;
    const float m = fromBits ((bits & 0x007fffffu) | 0x3f000000u); // [0.5, 1)

    // f = 2m - 1 or m - 1, both exact; written as one sum so that no floating-point work
    // sits in a conditional (the compiler would not turn that into a blend).
    const bool low = m < 0.70710678f;
    e = (float) (exponent - (int) low);
    const float f = (m - 1.0f) + select (low, m, 0.0f);

    const float z = f * f;
    float p = 7.0376836292e-2f;
    p = p * f - 1.1514610310e-1f;
    p = p * f + 1.1676998740e-1f;
    p = p * f - 1.2420140846e-1f;
    p = p * f + 1.4249322787e-1f;
    p = p * f - 1.6668057665e-1f;
    p = p * f + 2.0000714765e-1f;
    p = p * f - 2.4999993993e-1f;
    p = p * f + 3.3333331174e-1f;
    tail = f * (z * p) - 0.5f * z;
    return f;
}
} // namespace detail

// Binary logarithm of a positive normal float (every x from 2^-126 up).
inline float log2 (float x) noexcept
{
    float e, tail;
    const float f = detail::logReduce (x, e, tail);
    // log2 (1 + f) = (f + tail) * log2 (e), with log2 (e) = 1 + 0.4427: the small terms first.
    constexpr float log2eMinusOne = 0.44269504088896340736f;
    return (((tail * log2eMinusOne + f * log2eMinusOne) + tail) + f) + e;
}

// Decimal logarithm of a positive normal float.
inline float log10 (float x) noexcept
{
    float e, tail;
    const float f = detail::logReduce (x, e, tail);
    // log10 (e) and log10 (2) each split into a short high part (exact products) and a
    // correction, summed from the smallest term up.
    constexpr float log10eHigh = 4.3359375e-1f, log10eLow = 7.00731903251827651129e-4f;
    constexpr float log10TwoHigh = 3.0078125e-1f, log10TwoLow = 2.48745663981195213739e-4f;
    float r = (f + tail) * log10eLow;
    r += tail * log10eHigh;
    r += f * log10eHigh;
    r += e * log10TwoLow;
    r += e * log10TwoHigh;
    return r;
}

// Natural exponential for x in [-87, 88], where the result is a normal float. There is no
// clamp: outside that range the result is garbage (the exponent field wraps), so callers
// pass arguments that are bounded by construction.
inline float exp (float x) noexcept
{
    // n = round (x / ln 2) by truncation and correction: no rounding instruction needed.
    const float fx = x * 1.44269504088896341f + 0.5f;
    const int truncated = (int) fx;
    const int n = truncated - (int) ((float) truncated > fx);
    const float nf = (float) n;

    // x - n ln 2 with ln 2 in two parts, the first exact in the product.
    const float r = (x - nf * 0.693359375f) - nf * -2.12194440e-4f;

    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const float y = p * (r * r) + r + 1.0f;

    return y * detail::fromBits ((std::uint32_t) (n + 127) << 23);
}
} // namespace fastmath
