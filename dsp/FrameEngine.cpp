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
      overlapAccumulator ((size_t) (2 * frameSize), 0.0f)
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
    inputStart = 0;
    overlapStart = 0;
    output.reset (initialRingFill);
}

int FrameEngine::collect (const float* samples, int numSamples) noexcept
{
    const int taken = juce::jmin (numSamples, frameSize - inputFill);
    FVO::copy (inputFifo.data() + inputStart + inputFill, samples, taken);
    inputFill += taken;
    return taken;
}

void FrameEngine::analyse (float* spectrum) noexcept
{
    // The transform reads the frame's samples and writes the bins over them; the floats
    // past the top bin are neither read nor written.
    FVO::multiply (spectrum, inputFifo.data() + inputStart, analysisWindow.data(), frameSize);
    fft.performRealOnlyForwardTransform (spectrum);
}

void FrameEngine::synthesise (float* spectrum) noexcept
{
    fft.performRealOnlyInverseTransform (spectrum);
    FVO::multiply (spectrum, analysisWindow.data(), frameSize);

    float* sum = overlapAccumulator.data() + overlapStart;
    FVO::addWithMultiply (sum, spectrum, overlapAddScale, frameSize);
    output.push (sum, hopSize);

    // Both buffers slide forwards by a hop and move their live part back to the front only
    // when the next frame would not fit: a copy every few frames instead of every frame.
    // What lies past the live part of the sum is zero.
    overlapStart += hopSize;
    if (overlapStart + frameSize > (int) overlapAccumulator.size())
    {
        std::copy (overlapAccumulator.begin() + overlapStart, overlapAccumulator.begin() + overlapStart + (frameSize - hopSize),
                   overlapAccumulator.begin());
        std::fill (overlapAccumulator.begin() + (frameSize - hopSize), overlapAccumulator.end(), 0.0f);
        overlapStart = 0;
    }

    inputStart += hopSize;
    inputFill -= hopSize;
    if (inputStart + frameSize > (int) inputFifo.size())
    {
        std::copy (inputFifo.begin() + inputStart, inputFifo.begin() + inputStart + inputFill, inputFifo.begin());
        inputStart = 0;
    }
}
