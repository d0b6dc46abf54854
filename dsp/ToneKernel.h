#pragma once

// What the engine's analysis (a 2048-sample symmetric Hann window, then the forward
// transform) makes of a steady complex tone: closed forms, so that a tone of known frequency
// and complex amplitude can be estimated from a few bins of a frame and subtracted from
// them exactly, without a transform of its own.
//
// The frame of the real tone A cos (w n + p) = Re {a e^(j w n)}, a = A e^(j p), n = 0 at the
// frame's first sample, has at bin k the value a/2 K (k - v) + conj (a)/2 K (k + v), where v is
// the tone's frequency in bins (f * 2048 / rate) and K the kernel below.
namespace tonekernel
{
constexpr int frameSize = 2048;

// K (k - v) for `count` bins from `firstBin`, into re/im. Any real v; the bins need not be
// near it, but the closed form is evaluated with small-angle denominators, which hold to a
// few parts per million within about 16 bins of v.
void evaluate (float v, int firstBin, int count, float* re, float* im) noexcept;
} // namespace tonekernel
