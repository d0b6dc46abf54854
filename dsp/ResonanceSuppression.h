#pragma once

// Pure arithmetic of the resonance stage, kept apart so each rule can be checked alone.
namespace resonance
{
// Half-width in bins of the narrow neighbourhood of a bin: 3 up to bin 19, one more every
// five bins, 48 from bin 240 on. Independent of the sample rate.
int narrowHalfWidth (int bin) noexcept;

// The wide neighbourhood is twice as wide, at most 96 bins each side.
int wideHalfWidth (int bin) noexcept;

// How much a bin at frequency f lies inside the range lo..hi: 1 inside, fading to 0 over the
// third of an octave below lo (down to 0.794 lo) and above hi (up to 1.26 hi).
float rangeWeight (float frequency, float lowEdge, float highEdge) noexcept;

// 0 for a bin up to 1.2 times its narrow median, rising to 1 at 1.5 times.
float prominenceWeight (float ratio) noexcept;

// The contrast weight's base and span from the n local contrasts (n > 922): with c50 the
// value at ascending position 512 and c90 the one at 922, base = max (0.2, c50) and
// span = max (0.1, max (base + 0.4, c90) - base). `scratch` holds n floats.
void contrastScale (const float* contrast, int n, float* scratch, float& base, float& span) noexcept;

// Target gain for a bin `ratio` times its narrow median, with the product of all weights and
// the amount as exponent: pulls the bin towards 1.2 times its median, by at most 20 dB.
float targetGain (float ratio, float weight) noexcept;
} // namespace resonance
