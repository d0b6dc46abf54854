#include "dsp/RealTransform.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <fftw3.h>
#include <mutex>

namespace
{
// The flags and the in-place problem are those of the framework's FFTW engine: anything
// else may plan another algorithm, whose results differ in the last bits.
constexpr unsigned planFlags = FFTW_UNALIGNED | FFTW_ESTIMATE;

std::mutex& planLock()
{
    static std::mutex lock;
    return lock;
}

void makePlannerThreadSafe()
{
    // The framework plans under a lock of its own, which this code cannot take.
    static const bool done = [] { fftwf_make_planner_thread_safe(); return true; }();
    juce::ignoreUnused (done);
}
} // namespace

RealTransform::RealTransform (int order)
    : size (1 << order)
{
    makePlannerThreadSafe();
    const std::lock_guard<std::mutex> lock (planLock());

    juce::HeapBlock<fftwf_complex> buffer ((size_t) size);
    auto* samples = reinterpret_cast<float*> (buffer.getData());
    forwardPlan = fftwf_plan_dft_r2c_1d (size, samples, buffer.getData(), planFlags);
    inversePlan = fftwf_plan_dft_c2r_1d (size, buffer.getData(), samples, planFlags);
}

RealTransform::~RealTransform()
{
    const std::lock_guard<std::mutex> lock (planLock());
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
}

void RealTransform::performRealOnlyForwardTransform (float* data) const noexcept
{
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), data, reinterpret_cast<fftwf_complex*> (data));
    // The wrapper's mirror starts at the top bin itself, conjugating it.
    data[size + 1] = -data[size + 1];
}

void RealTransform::performRealOnlyInverseTransform (float* data) const noexcept
{
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (data), data);
    juce::FloatVectorOperations::multiply (data, 1.0f / (float) size, size);
}
