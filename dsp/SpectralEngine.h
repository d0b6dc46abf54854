#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/AnalysisFeed.h"
#include "dsp/FrameEngine.h"
#include "dsp/HumRemover.h"
#include "dsp/NoiseLearning.h"
#include "dsp/NoiseProfileExchange.h"
#include "dsp/NoiseReduction.h"
#include "dsp/NoiseTracker.h"
#include "dsp/ResonanceSuppression.h"

#include <atomic>
#include <memory>
#include <vector>

// One channel's spectral processor: frames the audio (FrameEngine), and per frame learns
// the noise (NoiseLearner) or reduces it (NoiseReducer) and suppresses resonances
// (ResonanceSuppressor), feeds the editor's displays (AnalysisFeed), and resynthesises.
//
// Timing: the output is the input delayed by exactly `latencySamples` (2560), whatever the
// host's block lengths, in every mode. The frame handed to resynthesis is always the
// previous frame's spectrum (one-frame look-ahead for the resonance detector).
//
// The values shared with other threads are the public atomics below and `analysisFeed`;
// everything else is the audio thread's.
class SpectralEngine
{
public:
    static constexpr int fftOrder = FrameEngine::fftOrder;
    static constexpr int frameSize = FrameEngine::frameSize;
    static constexpr int hopSize = FrameEngine::hopSize;
    static constexpr int numBins = FrameEngine::numBins;
    static constexpr int spectrumFloats = FrameEngine::spectrumFloats;
    static constexpr int latencySamples = FrameEngine::latencySamples;

    SpectralEngine();

    // Message thread, no block running.
    void prepare (double newSampleRate);
    void reset();

    // Audio thread. Processes channel 0 in place; further channels receive a copy of it.
    void process (juce::AudioBuffer<float>& buffer, float noiseAmount);

    // Audio thread, before `process` takes the same block: whether the block would count
    // towards a learning pass, judged against the envelope as this block will leave it.
    // The pass itself is counted outside, over all channels (LearningCountdown).
    bool blockCountsForLearning (const float* samples, int numSamples) const noexcept;

    // A pass runs from beginLearning until endLearning, which builds the profile from the
    // frames accumulated meanwhile (none: no profile); its length is the caller's business.
    // Audio thread.
    void beginLearning() noexcept;
    void endLearning() noexcept;

    //==============================================================================
    // Saved state. The noise profile belongs to the audio thread: learning writes it there
    // directly. A restore never touches it; it queues the decoded profile in
    // `profileExchange`, and the audio thread installs it, together with `profileReady`, at
    // the start of the next `process` (or in `prepare`). The audio thread publishes a copy
    // whenever `profileReady` changes or a restore was installed, which is what a save reads.
    std::unique_ptr<juce::XmlElement> createProfileXml (const juce::String& elementName);
    void restoreProfileXml (const juce::XmlElement& element);
    void forgetProfile(); // as a new engine: no profile; queued like a restore

    // The profile the stages run with (numBins magnitudes); meaningful while profileReady.
    const std::vector<float>& noiseProfile() const noexcept { return profile; }

    // Installs a profile without a learning pass or a restore (audio thread, or while no
    // block runs): the values, the ready flag, and the copy a save reads.
    void useNoiseProfile (const float* values, bool ready) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    //==============================================================================
    // Shared with the processor and the editor.
    std::atomic<bool> learning { false };     // a learning pass runs
    std::atomic<bool> profileReady { false }; // noiseProfile holds a learned or restored profile

    // Delta monitor: the editor's button; not a parameter and not saved.
    std::atomic<bool> deltaEnabled { false };

    // The noise reduction's artifact guard, stored by the processor before every block.
    std::atomic<bool> artifactGuard { false };

    // Options beyond the first release's stages, stored by the processor before every block;
    // off, each leaves the sound exactly as it was without it.
    std::atomic<bool> noiseTracking { false }; // the noise estimate follows the noise
    std::atomic<bool> humRemoval { false };    // mains hum and its harmonics are removed
    std::atomic<bool> resoTracking { false };  // resonances found by persistence and width

    // Resonance settings, stored by the processor before every block.
    std::atomic<bool> resoEnabled { false };
    std::atomic<float> resoAmount { 0.0f };
    std::atomic<float> resoLowFreq { 200.0f };
    std::atomic<float> resoHighFreq { 8000.0f };

    // The editor's display spectra of this channel.
    AnalysisFeed analysisFeed;

    //==============================================================================
    // For inspection of the running state.
    float blockEnvelope() const noexcept { return envelope; }
    const FrameEngine& framing() const noexcept { return frames; }
    const NoiseLearner& learner() const noexcept { return noiseLearner; }
    const NoiseReducer& reducer() const noexcept { return noiseReducer; }
    const ResonanceSuppressor& resonance() const noexcept { return resonanceSuppressor; }
    const HumRemover& hum() const noexcept { return humRemover; }
    const NoiseTracker& tracker() const noexcept { return noiseTracker; }
    void setTrackingMethod (NoiseTracker::Method m) noexcept { noiseTracker.setMethod (m); } // benches; no block running
    ResonanceSuppressor& resonance() noexcept { return resonanceSuppressor; } // benches tune it between renders

private:
    void processFrame (float noiseAmount);
    const float* trackNoise() noexcept; // the running estimate after this frame
    void applyPendingProfile() noexcept;     // audio thread, block start
    void publishProfileIfChanged() noexcept; // audio thread, block end
    float envelopeAfter (float peak, int numSamples) const noexcept;

    double sampleRate = 44100.0;

    FrameEngine frames;
    NoiseLearner noiseLearner;
    NoiseReducer noiseReducer;
    ResonanceSuppressor resonanceSuppressor;

    // Hum removal works on the analysed frame before anything else reads it; it starts
    // afresh whenever it is switched on. The input display then needs magnitudes of its own.
    HumRemover humRemover;
    bool humWasOn = false;
    std::vector<float> inputMagnitude;
    // With noise tracking on, the stages read its estimate instead of the profile. It starts
    // again from the profile whenever that changes (a pass, a restore) or tracking comes on.
    NoiseTracker noiseTracker;
    bool trackerRunning = false;
    bool trackerStale = true;

    // The current frame's spectrum, and the previous one waiting in the look-ahead, each
    // with its unprocessed copy for the delta monitor (swapped, never copied, per frame).
    std::vector<float> frameBuffer, delayedSpectrum;
    std::vector<float> unprocessedSpectrum, delayedUnprocessedSpectrum;

    // Magnitudes of the current and of the previous frame, and how much of the current one
    // is new (an onset).
    std::vector<float> magnitude, lastMagnitude;
    float transientAmount = 0.0f;

    // With the artifact guard the noise reduction of a frame waits for the next one: the
    // held frame's magnitudes and onset measure, and whether the delayed spectrum still
    // waits for its reduction.
    std::vector<float> heldMagnitude;
    float heldTransient = 0.0f;
    bool reductionHeld = false;

    // Peak envelope of the input blocks, with its per-sample rates (10 ms attack, 1 s release).
    float envelope = 0.0f;
    float envelopeAttackRate = 0.0f, envelopeReleaseRate = 0.0f;

    std::vector<float> profile;
    NoiseProfileExchange profileExchange { numBins };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralEngine)
};
