#include "dsp/ToneKernel.h"

#include <cmath>

namespace tonekernel
{
namespace
{
constexpr float pi = 3.14159265f;
constexpr float n = (float) frameSize;
constexpr float shift = (float) frameSize / (float) (frameSize - 1); // the window's cosine period, in bins

// sin (pi x) for any x, reduced to one period first so that large arguments keep their
// precision.
float sinPi (float x) noexcept
{
    const float r = x - 2.0f * std::floor (0.5f * x); // 0 <= r < 2
    return std::sin (pi * r);
}

// sin (pi v / N) for |v| of a few bins: the argument stays below 0.03, where two terms of
// the series are exact in single precision.
float smallSin (float v) noexcept
{
    const float x = pi * v / n;
    return x * (1.0f - x * x * (1.0f / 6.0f));
}

// The Dirichlet ratio sin (pi v) / sin (pi v / N), given sin (pi v).
float dirichlet (float sinPiV, float v) noexcept
{
    if (std::abs (v) < 1.0e-4f)
        return n; // its limit; the error is of order v squared
    return sinPiV / smallSin (v);
}
} // namespace

void evaluate (float v, int firstBin, int count, float* re, float* im) noexcept
{
    // For u = k - v the three numerators sin (pi (u - s)) alternate in sign with k: one sine
    // each per call, not per bin.
    const float s0 = sinPi (v), s1 = sinPi (v + shift), s2 = sinPi (v - shift);

    // The linear phase e^(-j pi u (N - 1) / N) = (-1)^k e^(j pi v) e^(j pi u / N).
    const float c = std::cos (pi * (v - 2.0f * std::floor (0.5f * v))), s = std::sin (pi * (v - 2.0f * std::floor (0.5f * v)));
    const float u0 = (float) firstBin - v;
    float pr = std::cos (pi * u0 / n), pi_ = std::sin (pi * u0 / n);
    const float stepRe = std::cos (pi / n), stepIm = std::sin (pi / n);

    for (int i = 0; i < count; ++i)
    {
        const int k = firstBin + i;
        const float sign = (k & 1) != 0 ? -1.0f : 1.0f;
        const float u = (float) k - v;
        // sin (pi (k - x)) = -(-1)^k sin (pi x)
        const float d0 = dirichlet (-sign * s0, u);
        const float d1 = dirichlet (-sign * s1, u - shift);
        const float d2 = dirichlet (-sign * s2, u + shift);
        const float amplitude = sign * (0.5f * d0 + 0.25f * d1 + 0.25f * d2);

        const float phaseRe = c * pr - s * pi_;
        const float phaseIm = c * pi_ + s * pr;
        re[i] = amplitude * phaseRe;
        im[i] = amplitude * phaseIm;

        const float nr = pr * stepRe - pi_ * stepIm;
        pi_ = pr * stepIm + pi_ * stepRe;
        pr = nr;
    }
}
} // namespace tonekernel
