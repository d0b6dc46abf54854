#include "dsp/FrameEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
using FVO = juce::FloatVectorOperations;

// Silence the ring starts with: a sample is read 2048 positions after it was written, and
// the hop that finishes it is pushed 512 samples after its frame starts, so that together
// with the one-frame look-ahead every sample leaves exactly latencySamples after it came in.
constexpr int initialRingFill = FrameEngine::latencySamples - FrameEngine::hopSize;
} // namespace

float FrameEngine::hannWindowValue (int index) noexcept
{
    return 0.5f - 0.5f * std::cos (6.2831855f * (float) index / (float) (frameSize - 1));
}

float FrameEngine::smoothingCoefficient (float sampleRateHz, float timeConstantSeconds) noexcept
{
    return std::exp (-((float) hopSize / sampleRateHz) / timeConstantSeconds);
}

FrameEngine::FrameEngine()
    : analysisWindow ((size_t) frameSize),
      inputFifo ((size_t) (2 * frameSize), 0.0f),
      overlapAccumulator ((size_t) latencySamples, 0.0f)
{
    for (int i = 0; i < frameSize; ++i)
        analysisWindow[(size_t) i] = hannWindowValue (i);
    reset();
}

void FrameEngine::reset() noexcept
{
    std::fill (inputFifo.begin(), inputFifo.end(), 0.0f);
    std::fill (overlapAccumulator.begin(), overlapAccumulator.end(), 0.0f);
    inputFill = 0;
    output.reset (initialRingFill);
}

int FrameEngine::collect (const float* samples, int numSamples) noexcept
{
    const int taken = juce::jmin (numSamples, frameSize - inputFill);
    FVO::copy (inputFifo.data() + inputFill, samples, taken);
    inputFill += taken;
    return taken;
}

void FrameEngine::analyse (float* spectrum) noexcept
{
    FVO::multiply (spectrum, inputFifo.data(), analysisWindow.data(), frameSize);
    FVO::clear (spectrum + frameSize, frameSize);
    fft.performRealOnlyForwardTransform (spectrum, false);
}

void FrameEngine::synthesise (float* spectrum) noexcept
{
    fft.performRealOnlyInverseTransform (spectrum);
    FVO::multiply (spectrum, analysisWindow.data(), frameSize);
    FVO::addWithMultiply (overlapAccumulator.data(), spectrum, overlapAddScale, frameSize);

    output.push (overlapAccumulator.data(), hopSize);
    std::copy (overlapAccumulator.begin() + hopSize, overlapAccumulator.begin() + frameSize, overlapAccumulator.begin());
    std::fill (overlapAccumulator.begin() + (frameSize - hopSize), overlapAccumulator.begin() + frameSize, 0.0f);

    std::copy (inputFifo.begin() + hopSize, inputFifo.begin() + frameSize, inputFifo.begin());
    inputFill -= hopSize;
}
