#include "dsp/SpectralEngine.h"
#include "dsp/ComplexMagnitudes.h"

#include <cmath>

namespace
{
using FVO = juce::FloatVectorOperations;

constexpr float silenceFloor = 1.0e-4f;
constexpr float envelopeGateRatio = 0.1f;

float blockPeak (const float* samples, int numSamples) noexcept
{
    return numSamples > 0 ? juce::jmax (std::abs (FVO::findMinimum (samples, numSamples)),
                                        std::abs (FVO::findMaximum (samples, numSamples)))
                          : 0.0f;
}

// The share of a frame's magnitude that is new against the last frame, mapped to 0..1
// (0 up to a quarter, 1 from 40 %). The DC bin takes no part.
float transientMeasure (const float* magnitude, const float* lastMagnitude, int numBins) noexcept
{
    float rise = 0.0f, total = 0.0f;
    for (int k = 1; k < numBins; ++k)
    {
        rise += juce::jmax (magnitude[k] - lastMagnitude[k], 0.0f);
        total += magnitude[k];
    }
    return juce::jlimit (0.0f, 1.0f, (rise / (total + 1e-6f) - 0.25f) / 0.15f);
}
} // namespace

SpectralEngine::SpectralEngine()
    : frameBuffer ((size_t) spectrumFloats, 0.0f),
      delayedSpectrum ((size_t) spectrumFloats, 0.0f),
      unprocessedSpectrum ((size_t) (2 * numBins), 0.0f),
      delayedUnprocessedSpectrum ((size_t) (2 * numBins), 0.0f),
      magnitude ((size_t) numBins, 0.0f),
      lastMagnitude ((size_t) numBins, 0.0f),
      heldMagnitude ((size_t) numBins, 0.0f),
      inputMagnitude ((size_t) numBins, 0.0f),
      profile ((size_t) numBins, 0.0f)
{
    reset();
}

void SpectralEngine::prepare (double newSampleRate)
{
    learning.store (false);

    sampleRate = juce::jmax (1.0, newSampleRate);
    const auto fs = (float) sampleRate;
    envelopeAttackRate = 1.0f - std::exp (-1.0f / (0.01f * fs));
    envelopeReleaseRate = 1.0f - std::exp (-1.0f / fs);

    noiseLearner.prepare (sampleRate);
    noiseReducer.prepare (sampleRate);
    resonanceSuppressor.prepare (sampleRate);
    humRemover.prepare (sampleRate);
    noiseTracker.prepare (sampleRate);

    reset();
    applyPendingProfile();
}

void SpectralEngine::reset()
{
    frames.reset();
    std::fill (frameBuffer.begin(), frameBuffer.end(), 0.0f);
    std::fill (delayedSpectrum.begin(), delayedSpectrum.end(), 0.0f);
    std::fill (unprocessedSpectrum.begin(), unprocessedSpectrum.end(), 0.0f);
    std::fill (delayedUnprocessedSpectrum.begin(), delayedUnprocessedSpectrum.end(), 0.0f);
    std::fill (lastMagnitude.begin(), lastMagnitude.end(), 0.0f);

    learning.store (false);
    noiseLearner.reset();
    noiseReducer.reset();
    resonanceSuppressor.reset();
    humRemover.reset();
    humWasOn = false;

    transientAmount = 0.0f;
    reductionHeld = false;
    trackerStale = true;
    envelope = 0.0f;
}

float SpectralEngine::envelopeAfter (float peak, int numSamples) const noexcept
{
    const auto rate = peak > envelope ? envelopeAttackRate : envelopeReleaseRate;
    const auto a = juce::jlimit (0.0f, 1.0f, 1.0f - std::exp (-(float) numSamples * rate));
    return envelope + a * (peak - envelope);
}

bool SpectralEngine::blockCountsForLearning (const float* samples, int numSamples) const noexcept
{
    // The same floating-point mode as process, so that both see the same envelope.
    juce::ScopedNoDenormals noDenormals;

    // Silence, and blocks far below the recent level, do not count towards a pass.
    const float peak = blockPeak (samples, numSamples);
    return peak > std::max (envelopeGateRatio * envelopeAfter (peak, numSamples), silenceFloor);
}

void SpectralEngine::beginLearning() noexcept
{
    noiseLearner.begin();
    profileReady.store (false);
    learning.store (true);
}

void SpectralEngine::endLearning() noexcept
{
    if (! learning.load())
        return;

    learning.store (false);
    if (noiseLearner.end (profile.data()))
        profileReady.store (true);
    trackerStale = true;
}

const float* SpectralEngine::trackNoise() noexcept
{
    if (trackerStale || ! trackerRunning)
    {
        noiseTracker.start (profileReady.load() ? profile.data() : nullptr);
        trackerStale = false;
        trackerRunning = true;
    }
    noiseTracker.update (magnitude.data());
    return noiseTracker.estimate();
}

void SpectralEngine::process (juce::AudioBuffer<float>& buffer, float noiseAmount)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    if (buffer.getNumChannels() < 1)
        return;

    applyPendingProfile();

    float* x = buffer.getWritePointer (0);
    envelope = envelopeAfter (blockPeak (x, n), n);

    // Input and output advance together, one stretch up to the next frame boundary at a
    // time, so that a block of any length neither loses nor repeats a sample.
    for (int o = 0; o < n;)
    {
        const int t = frames.collect (x + o, n - o);
        if (frames.frameComplete())
            processFrame (noiseAmount);

        frames.readOutput (x + o, t);
        o += t;
    }

    for (int ch = 1; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, buffer, 0, 0, n);

    publishProfileIfChanged();
}

void SpectralEngine::processFrame (float noiseAmount)
{
    frames.analyse (frameBuffer.data());

    // The unprocessed spectrum is kept for every frame, so the delta monitor can switch at
    // any frame without re-priming the look-ahead (which would shift the stream). It keeps
    // the hum, so that the delta monitor plays the hum removed with the rest.
    FVO::copy (unprocessedSpectrum.data(), frameBuffer.data(), 2 * numBins);

    // The hum goes first: learning, the gain rule and the resonance detector see what
    // remains of the frame.
    const bool humOn = humRemoval.load();
    if (humOn)
    {
        if (! humWasOn)
            humRemover.reset();
        humRemover.process (frameBuffer.data());
    }
    humWasOn = humOn;

    // Double-precision squares cannot overflow for any finite input and cost far less than
    // std::hypot, which guards the same overflow the slow way.
    complexMagnitudes (frameBuffer.data(), magnitude.data(), numBins);

    transientAmount = transientMeasure (magnitude.data(), lastMagnitude.data(), numBins);
    std::copy (magnitude.begin(), magnitude.end(), lastMagnitude.begin());

    const bool learningNow = learning.load();
    const bool feedDisplays = analysisFeed.isShown();
    if (feedDisplays)
    {
        const float* shownInput = magnitude.data();
        if (humOn)
        {
            complexMagnitudes (unprocessedSpectrum.data(), inputMagnitude.data(), numBins);
            shownInput = inputMagnitude.data();
        }
        analysisFeed.publishInput (shownInput, learningNow);
    }

    float* out = delayedSpectrum.data();

    if (learningNow)
    {
        // The delayed frame passes unchanged while a pass runs.
        noiseLearner.accumulate (frameBuffer.data());
        reductionHeld = false;
    }
    else
    {
        const bool d = deltaEnabled.load();

        // Tracking gives an estimate from the first frame on, learned or not.
        const bool tracking = noiseTracking.load();
        trackerRunning = trackerRunning && tracking;
        const float* noise = tracking ? trackNoise() : profile.data();
        const bool ready = tracking || profileReady.load();
        const bool noiseActive = ready && noiseAmount > 1e-6f;
        const float resoAmountNow = resoAmount.load();
        const bool resoActive = resoEnabled.load() && resoAmountNow > 1e-6f;
        const bool anyActive = noiseActive || resoActive || humOn;

        // The current frame is cleaned now and output one frame later; with the guard it is
        // cleaned one frame later, just before its output, when the next frame can confirm
        // what it shows.
        const bool guard = artifactGuard.load();
        if (ready && (noiseAmount > 1e-6f || d))
        {
            const float* hearing = noiseLearner.hearingThreshold().data();
            if (reductionHeld)
            {
                noiseReducer.computeMaskingThreshold (heldMagnitude.data());
                NoiseReducer::Frame held { heldMagnitude.data(), noise, hearing, heldTransient, envelope };
                held.nextMagnitudes = guard ? magnitude.data() : nullptr;
                held.nextTransient = transientAmount;
                noiseReducer.process (out, held, noiseAmount, d, true);
                reductionHeld = false;
            }

            if (guard)
            {
                std::copy (magnitude.begin(), magnitude.end(), heldMagnitude.begin());
                heldTransient = transientAmount;
                reductionHeld = true;
            }
            else
            {
                // Only this branch reads the current frame's masking threshold (in the frame
                // where the guard goes off, after the held frame has used its own).
                noiseReducer.computeMaskingThreshold (magnitude.data());
                const NoiseReducer::Frame frame { magnitude.data(), noise, hearing, transientAmount, envelope };
                noiseReducer.process (frameBuffer.data(), frame, noiseAmount, d, guard);
            }
        }
        else
        {
            reductionHeld = false;
        }

        // The detector reads this frame's magnitudes, one hop ahead of the frame it changes.
        if (resoActive)
        {
            const ResonanceSuppressor::Detection detection { magnitude.data(), noise, ready };
            resonanceSuppressor.process (out, detection, resoAmountNow, transientAmount, resoLowFreq.load(),
                                         resoHighFreq.load(), resoTracking.load());
        }

        if (d)
        {
            if (anyActive)
                FVO::subtract (out, delayedUnprocessedSpectrum.data(), out, 2 * numBins);
            else
                FVO::clear (out, 2 * numBins);
        }
    }

    if (feedDisplays)
        analysisFeed.publishOutput (out);

    // Synthesis: the frame to output is the previous frame's spectrum.
    frames.synthesise (out);

    // The current spectrum waits one frame in the look-ahead.
    std::swap (frameBuffer, delayedSpectrum);
    std::swap (unprocessedSpectrum, delayedUnprocessedSpectrum);
}
