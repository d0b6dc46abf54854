#pragma once

#include <juce_dsp/juce_dsp.h>

#include "dsp/OutputRing.h"
#include "dsp/RealTransform.h"

#include <vector>

// The short-time Fourier framework of one channel: collects the input into 2048-sample
// frames every 512 samples, turns a collected frame into its Hann-windowed spectrum, and
// turns a spectrum back into samples by overlap-add, handing them out through an output
// ring. What happens to a spectrum in between is the caller's business.
//
// Timing: the ring starts with latencySamples - hopSize samples of silence, and each frame
// pushes one hop, so that together with a one-frame look-ahead between analysis and
// synthesis every sample leaves exactly latencySamples after it came in, whatever the
// block lengths.
//
// Spectra are interleaved complex values (bin k: real part at 2k, imaginary at 2k + 1) in
// the unnormalised scale of the forward transform; bins 0..numBins - 1 are meaningful.
class FrameEngine
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int frameSize = 1 << fftOrder; // 2048
    static constexpr int hopSize = 512;
    static constexpr int numBins = frameSize / 2 + 1;    // 1025
    static constexpr int spectrumFloats = 2 * frameSize; // transform work size
    static constexpr int latencySamples = frameSize + hopSize; // 2560
    static constexpr float overlapAddScale = 0.6666667f; // 1 / sum of squared Hann windows at 75 %

    FrameEngine();

    // Forgets all input and output: an empty frame and a ring holding only its initial silence.
    void reset() noexcept;

    // Takes input samples up to the next frame boundary; returns how many it took.
    int collect (const float* samples, int numSamples) noexcept;
    bool frameComplete() const noexcept { return inputFill == frameSize; }

    // The windowed forward transform of the collected frame, into `spectrum`
    // (spectrumFloats values).
    void analyse (float* spectrum) noexcept;

    // Resynthesises `spectrum` (used as work space: its contents are lost), adds it to the
    // overlap-add sum, pushes the finished hop to the ring and moves the input on by a hop.
    void synthesise (float* spectrum) noexcept;

    // Hands out finished samples in order.
    void readOutput (float* dest, int numSamples) noexcept { output.read (dest, numSamples); }

    // Symmetric Hann (denominator N - 1), cosine in single precision.
    static float hannWindowValue (int index) noexcept;

    // One-pole coefficient per hop for a time constant: c = exp (-(hop / fs) / tau).
    static float smoothingCoefficient (float sampleRateHz, float timeConstantSeconds) noexcept;

    // For inspection.
    const std::vector<float>& window() const noexcept { return analysisWindow; }
    const std::vector<float>& collectedInput() const noexcept { return inputFifo; }
    int collectedCount() const noexcept { return inputFill; }
    const std::vector<float>& overlapSum() const noexcept { return overlapAccumulator; }

private:
    RealTransform fft { fftOrder };
    std::vector<float> analysisWindow;
    std::vector<float> inputFifo; // the frame being collected starts at inputStart
    int inputStart = 0, inputFill = 0;
    std::vector<float> overlapAccumulator; // the running sum starts at overlapStart
    int overlapStart = 0;
    OutputRing output;

    JUCE_DECLARE_NON_COPYABLE (FrameEngine)
};
