#include "dsp/SpectralEngine.h"
#include "dsp/ComplexMagnitudes.h"

#include <cmath>

namespace
{
using FVO = juce::FloatVectorOperations;

// Silence the ring starts with: a sample is read 2048 positions after it was written, and
// the hop that finishes it is pushed 512 samples after its frame starts, so that together
// with the one-frame look-ahead every sample leaves exactly latencySamples after it came in.
constexpr int initialRingFill = SpectralEngine::latencySamples - SpectralEngine::hopSize;
} // namespace

float SpectralEngine::hannWindowValue (int index) noexcept
{
    // Symmetric Hann (denominator N - 1), cosine in single precision.
    return 0.5f - 0.5f * std::cos (6.2831855f * (float) index / (float) (frameSize - 1));
}

float SpectralEngine::smoothingCoefficient (float sampleRateHz, float timeConstantSeconds) noexcept
{
    return std::exp (-((float) hopSize / sampleRateHz) / timeConstantSeconds);
}

SpectralEngine::SpectralEngine()
    : analysisWindow ((size_t) frameSize),
      inputFifo ((size_t) (2 * frameSize), 0.0f),
      frameBuffer ((size_t) spectrumFloats, 0.0f),
      delayedSpectrum ((size_t) spectrumFloats, 0.0f),
      overlapAccumulator ((size_t) latencySamples, 0.0f),
      outputRing ((size_t) ringSize, 0.0f),
      magnitude ((size_t) numBins, 0.0f),
      lastMagnitude ((size_t) numBins, 0.0f),
      unprocessedSpectrum ((size_t) (2 * numBins), 0.0f),
      delayedUnprocessedSpectrum ((size_t) (2 * numBins), 0.0f),
      noiseProfile ((size_t) numBins, 0.0f),
      inputSpectrumDisplay ((size_t) numBins, 0.0f),
      outputSpectrumDisplay ((size_t) numBins, 0.0f),
      pendingInputSpectrum ((size_t) numBins, 0.0f)
{
    for (int i = 0; i < frameSize; ++i)
        analysisWindow[(size_t) i] = hannWindowValue (i);

    allocateLearningStorage();
    for (auto* v : { &smoothedSnr, &previousGain, &previousMagnitude, &maskingThreshold })
        v->assign ((size_t) numBins, 0.0f);
    floorCeiling.assign ((size_t) numBins, 0.05f);

    reset();
}

void SpectralEngine::prepare (double newSampleRate)
{
    learning.store (false);

    sampleRate = juce::jmax (1.0, newSampleRate);
    const auto fs = (float) sampleRate;

    ddSmoothing = smoothingCoefficient (fs, 0.575f);
    learnPowerSmoothing = smoothingCoefficient (fs, 0.0326f);
    learnStatSmoothing = smoothingCoefficient (fs, 0.2f);
    resoAttack = smoothingCoefficient (fs, 0.0715f);
    resoRelease = smoothingCoefficient (fs, 0.139f);
    snrSmoothing = std::exp (-((float) hopSize / fs) * 0.5f);

    envelopeAttackRate = 1.0f - std::exp (-1.0f / (0.01f * fs));
    envelopeReleaseRate = 1.0f - std::exp (-1.0f / fs);

    allocateLearningStorage();
    reset();
    applyPendingProfile();

    buildHearingThreshold();
    buildNoiseReductionTables();
    buildNeighbourhoodWidths();
}

void SpectralEngine::reset()
{
    std::fill (inputFifo.begin(), inputFifo.end(), 0.0f);
    std::fill (overlapAccumulator.begin(), overlapAccumulator.end(), 0.0f);
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    std::fill (frameBuffer.begin(), frameBuffer.end(), 0.0f);
    std::fill (delayedSpectrum.begin(), delayedSpectrum.end(), 0.0f);
    std::fill (unprocessedSpectrum.begin(), unprocessedSpectrum.end(), 0.0f);
    std::fill (delayedUnprocessedSpectrum.begin(), delayedUnprocessedSpectrum.end(), 0.0f);
    std::fill (lastMagnitude.begin(), lastMagnitude.end(), 0.0f);

    inputFill = 0;
    outputReadPos = 0;
    outputWritePos = initialRingFill;
    outputCount = initialRingFill;

    resetLearningState();
    resetNoiseReductionState();

    transientAmount = 0.0f;
    blockEnvelope = 0.0f;

    resetResonanceState();
}

float SpectralEngine::blockPeak (const float* samples, int numSamples) noexcept
{
    return numSamples > 0 ? juce::jmax (std::abs (FVO::findMinimum (samples, numSamples)),
                                        std::abs (FVO::findMaximum (samples, numSamples)))
                          : 0.0f;
}

float SpectralEngine::envelopeAfter (float peak, int numSamples) const noexcept
{
    const auto rate = peak > blockEnvelope ? envelopeAttackRate : envelopeReleaseRate;
    const auto a = juce::jlimit (0.0f, 1.0f, 1.0f - std::exp (-(float) numSamples * rate));
    return blockEnvelope + a * (peak - blockEnvelope);
}

void SpectralEngine::process (juce::AudioBuffer<float>& buffer, float noiseAmount)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    if (buffer.getNumChannels() < 1)
        return;

    applyPendingProfile();

    float* x = buffer.getWritePointer (0);
    blockEnvelope = envelopeAfter (blockPeak (x, n), n);

    // Input and output advance together, one stretch up to the next frame boundary at a
    // time, so that a block of any length neither loses nor repeats a sample.
    int o = 0;
    while (o < n)
    {
        const int t = juce::jmin (n - o, frameSize - inputFill);
        FVO::copy (inputFifo.data() + inputFill, x + o, t);
        inputFill += t;

        if (inputFill == frameSize)
        {
            processFrame (noiseAmount);
            std::copy (inputFifo.begin() + hopSize, inputFifo.begin() + frameSize, inputFifo.begin());
            inputFill -= hopSize;
        }

        readOutput (x + o, t);
        o += t;
    }

    for (int ch = 1; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, buffer, 0, 0, n);

    publishProfileIfChanged();
}

void SpectralEngine::readOutput (float* dest, int count) noexcept
{
    // The ring holds at least `count` samples here by construction of the initial fill;
    // the guard only keeps a broken invariant from reading stale data.
    jassert (outputCount >= count);
    const int available = juce::jlimit (0, count, outputCount);

    // In at most two stretches: up to the end of the ring, then from its start.
    for (int done = 0; done < available;)
    {
        const int length = juce::jmin (available - done, ringSize - outputReadPos);
        FVO::copy (dest + done, outputRing.data() + outputReadPos, length);
        outputReadPos = (outputReadPos + length) & (ringSize - 1);
        done += length;
    }
    outputCount -= available;

    if (available < count)
        FVO::clear (dest + available, count - available);
}

void SpectralEngine::processFrame (float noiseAmount)
{
    // Analysis.
    FVO::multiply (frameBuffer.data(), inputFifo.data(), analysisWindow.data(), frameSize);
    FVO::clear (frameBuffer.data() + frameSize, frameSize);
    fft.performRealOnlyForwardTransform (frameBuffer.data(), false);

    // Double-precision squares cannot overflow for any finite input and cost far less than
    // std::hypot, which guards the same overflow the slow way.
    complexMagnitudes (frameBuffer.data(), magnitude.data(), numBins);

    // Transient measure: the share of this frame's magnitude that is new against the last one.
    float rise = 0.0f, total = 0.0f;
    for (int k = 1; k < numBins; ++k)
    {
        rise += juce::jmax (magnitude[(size_t) k] - lastMagnitude[(size_t) k], 0.0f);
        total += magnitude[(size_t) k];
    }
    transientAmount = juce::jlimit (0.0f, 1.0f, (rise / (total + 1e-6f) - 0.25f) / 0.15f);
    std::copy (magnitude.begin(), magnitude.end(), lastMagnitude.begin());

    computeMaskingThreshold();

    const bool feedDisplays = displayFeedUsers.load (std::memory_order_relaxed) > 0;
    if (feedDisplays)
        publishInputSpectrum();

    // The unprocessed spectrum is kept for every frame, so the delta monitor can switch at
    // any frame without re-priming the look-ahead (which would shift the stream).
    FVO::copy (unprocessedSpectrum.data(), frameBuffer.data(), 2 * numBins);

    const bool learningNow = learning.load();
    float* out = delayedSpectrum.data();

    if (learningNow)
    {
        // The delayed frame passes unchanged while a pass runs.
        accumulateLearningFrame();
    }
    else
    {
        const bool d = deltaEnabled.load();
        const bool ready = profileReady.load();
        const bool noiseActive = ready && noiseAmount > 1e-6f;
        const float resoAmountNow = resoAmount.load();
        const bool resoActive = resoEnabled.load() && resoAmountNow > 1e-6f;
        const bool anyActive = noiseActive || resoActive;

        // The current frame is cleaned now and output one frame later.
        if (ready && (noiseAmount > 1e-6f || d))
            reduceNoise (noiseAmount, d);

        // The detector reads this frame's magnitudes, one hop ahead of the frame it changes.
        if (resoActive)
            suppressResonances (resoAmountNow, transientAmount, out);

        if (d)
        {
            if (anyActive)
                FVO::subtract (out, delayedUnprocessedSpectrum.data(), out, 2 * numBins);
            else
                FVO::clear (out, 2 * numBins);
        }
    }

    if (feedDisplays)
        publishOutputSpectrum (out);

    // Synthesis: the frame to output is the previous frame's spectrum.
    fft.performRealOnlyInverseTransform (out);
    FVO::multiply (out, analysisWindow.data(), frameSize);
    FVO::addWithMultiply (overlapAccumulator.data(), out, overlapAddScale, frameSize);

    // The current spectrum waits one frame in the look-ahead.
    std::swap (frameBuffer, delayedSpectrum);
    std::swap (unprocessedSpectrum, delayedUnprocessedSpectrum);

    pushOutputHop();
}

void SpectralEngine::pushOutputHop()
{
    for (int done = 0; done < hopSize;)
    {
        const int length = juce::jmin (hopSize - done, ringSize - outputWritePos);
        FVO::copy (outputRing.data() + outputWritePos, overlapAccumulator.data() + done, length);
        outputWritePos = (outputWritePos + length) & (ringSize - 1);
        done += length;
    }
    outputCount += hopSize;
    jassert (outputCount <= ringSize);

    std::copy (overlapAccumulator.begin() + hopSize, overlapAccumulator.begin() + frameSize,
               overlapAccumulator.begin());
    std::fill (overlapAccumulator.begin() + (frameSize - hopSize), overlapAccumulator.begin() + frameSize, 0.0f);
}
