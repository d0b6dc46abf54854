#pragma once

#include <juce_core/juce_core.h>

// The forward and inverse real transforms of one frame size, in the shape of the framework's
// juce::dsp::FFT (in place, interleaved complex bins, the inverse scaled by 1 / size), made
// on FFTW directly with the very plans that FFT's FFTW engine makes: the same problem (in
// place), the same flags (unaligned, estimated), hence the same algorithm and bit for bit
// the same results. What it leaves out is the wrapper's pass that mirrors the upper half of
// the spectrum, which no stage reads: only floats 0 .. size + 1 are meaningful after a
// forward transform (the imaginary part of the top bin carries the sign the mirror gives it).
//
// Construction and destruction plan under a lock of their own; FFTW's planner is made
// thread-safe once, so that they may also meet the framework's planning on other threads.
// The transforms themselves are safe to run on any thread, and allocate nothing.
class RealTransform
{
public:
    explicit RealTransform (int order);
    ~RealTransform();

    int getSize() const noexcept { return size; }

    // `data` holds 2 * size floats; see juce::dsp::FFT for the layout.
    void performRealOnlyForwardTransform (float* data) const noexcept;
    void performRealOnlyInverseTransform (float* data) const noexcept;

private:
    int size;
    void* forwardPlan = nullptr; // fftwf_plan
    void* inversePlan = nullptr;

    JUCE_DECLARE_NON_COPYABLE (RealTransform)
};
