#pragma once

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define QV3_COMPLEX_MAGNITUDES_SSE2 1
#endif

// Magnitudes of `count` interleaved complex values (re, im, re, im, ...).
//
// The squares and the root are taken in double precision: they cannot overflow for any
// finite input (single-precision squares overflow from about 1.8e19 up) and, unlike
// std::hypot, there is no slow path. With SSE2 two values go through each instruction;
// the scalar loop would not vectorise, since std::sqrt must keep errno's domain check.
// Both ways perform the same correctly rounded operations in the same order, so the
// results are identical.
inline void complexMagnitudes (const float* interleaved, float* magnitudes, int count) noexcept
{
    int k = 0;
#if QV3_COMPLEX_MAGNITUDES_SSE2
    for (; k + 2 <= count; k += 2)
    {
        const __m128 v = _mm_loadu_ps (interleaved + 2 * k);         // re0 im0 re1 im1
        const __m128d first = _mm_cvtps_pd (v);                       // re0 im0
        const __m128d second = _mm_cvtps_pd (_mm_movehl_ps (v, v));   // re1 im1
        const __m128d a = _mm_mul_pd (first, first);
        const __m128d b = _mm_mul_pd (second, second);
        const __m128d sum = _mm_add_pd (_mm_unpacklo_pd (a, b), _mm_unpackhi_pd (a, b)); // re^2 + im^2
        _mm_storel_pi (reinterpret_cast<__m64*> (magnitudes + k), _mm_cvtpd_ps (_mm_sqrt_pd (sum)));
    }
#endif
    for (; k < count; ++k)
    {
        const double re = interleaved[2 * k], im = interleaved[2 * k + 1];
        magnitudes[k] = (float) std::sqrt (re * re + im * im);
    }
}
