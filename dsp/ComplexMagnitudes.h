#pragma once

#include <cmath>

// Magnitudes of `count` interleaved complex values (re, im, re, im, ...).
//
// The squares and the root are taken in double precision: they cannot overflow for any
// finite input (single-precision squares overflow from about 1.8e19 up) and, unlike
// std::hypot, there is no slow path. The engine is built with -fno-math-errno, so the
// root needs no domain check and the loop runs on vectors.
inline void complexMagnitudes (const float* interleaved, float* magnitudes, int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const double re = interleaved[2 * k], im = interleaved[2 * k + 1];
        magnitudes[k] = (float) std::sqrt (re * re + im * im);
    }
}
