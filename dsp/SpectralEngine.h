#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/NoiseProfileExchange.h"
#include "dsp/SlidingMedian.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// One channel's short-time Fourier processor: 2048-sample Hann frames every 512 samples,
// the spectral stages per frame, overlap-add resynthesis and an output ring.
//
// Timing: the output is the input delayed by exactly `latencySamples` (2560), whatever the
// host's block lengths, in every mode. The frame handed to resynthesis is always the
// previous frame's spectrum (one-frame look-ahead for the resonance detector), and the
// output ring starts with 2048 samples of silence, so that each output sample is read only
// after the frame that finishes it has been processed.
//
// Members are public on purpose: the processor, the editor and the saved-state code read
// and write them as the plain shared state they are, and the tests inspect them.
class SpectralEngine
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int frameSize = 1 << fftOrder; // 2048
    static constexpr int hopSize = 512;
    static constexpr int numBins = frameSize / 2 + 1; // 1025
    static constexpr int spectrumFloats = 2 * frameSize; // transform work size
    static constexpr int ringSize = 8192;
    static constexpr int latencySamples = frameSize + hopSize; // 2560
    static constexpr float overlapAddScale = 0.6666667f; // 1 / sum of squared Hann windows at 75 %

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

    //==============================================================================
    // Framework
    juce::dsp::FFT fft { fftOrder };
    std::vector<float> analysisWindow;
    std::vector<float> inputFifo;
    int inputFill = 0;
    std::vector<float> frameBuffer;
    std::vector<float> delayedSpectrum;
    std::vector<float> overlapAccumulator;
    std::vector<float> outputRing;
    int outputWritePos = 0, outputReadPos = 0, outputCount = 0;
    std::vector<float> magnitude;
    std::vector<float> lastMagnitude;
    float transientAmount = 0.0f;

    double sampleRate = 44100.0;
    float blockEnvelope = 0.0f;
    float envelopeAttackRate = 0.0f, envelopeReleaseRate = 0.0f;

    // One-pole coefficients per hop, c = exp (-(512 / fs) / tau).
    float ddSmoothing = 0.98f;
    float learnPowerSmoothing = 0.7f;
    float learnStatSmoothing = 0.95f;
    float resoAttack = 0.85f;
    float resoRelease = 0.92f;
    float snrSmoothing = 0.995f;

    // Delta monitor: the editor's button; not a parameter and not saved.
    std::atomic<bool> deltaEnabled { false };
    std::vector<float> unprocessedSpectrum, delayedUnprocessedSpectrum;

    // Resonance settings, stored by the processor before every block.
    std::atomic<bool> resoEnabled { false };
    std::atomic<float> resoAmount { 0.0f };
    std::atomic<float> resoLowFreq { 200.0f };
    std::atomic<float> resoHighFreq { 8000.0f };

    //==============================================================================
    // Resonance suppression (audio thread): pulls narrow peaks of `spectrum` (the output
    // frame) towards their neighbourhood, detected on the current frame's magnitudes.
    void suppressResonances (float amount, float transient, float* spectrum);

    std::vector<int> neighbourhoodWidth = std::vector<int> ((size_t) numBins, 3);
    std::vector<int> wideNeighbourhoodWidth = std::vector<int> ((size_t) numBins, 6);
    std::vector<float> detectionSpectrum = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> narrowMedian = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> wideMedian = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> localContrast = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> contrastCopy = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> resoGain = std::vector<float> ((size_t) numBins, 1.0f);
    SlidingMedian medians { numBins };

    // Per-bin scratch of the stage, and the range weight of every bin, worked out again only
    // when an edge or the sample rate differs from the ones it was made for.
    std::vector<float> resonanceRatio = std::vector<float> ((size_t) numBins, 0.0f);
    std::vector<float> resonanceTarget = std::vector<float> ((size_t) numBins, 1.0f);
    std::vector<float> rangeWeightByBin = std::vector<float> ((size_t) numBins, 0.0f);
    float rangeWeightLow = -1.0f, rangeWeightHigh = -1.0f;
    double rangeWeightRate = 0.0;

    //==============================================================================
    // Noise profile learning (NoiseLearning.cpp)
    std::vector<float> noiseProfile;
    std::atomic<bool> profileReady { false };
    std::atomic<bool> learning { false };
    int learnFrameCount = 0;
    std::vector<float> smoothedPower, powerMinimum, powerMaximum, powerMean, powerVariance;
    float overSubtraction = 2.0f;
    std::vector<float> hearingThreshold;

    // History of each bin's smoothed power over the pass, bin-major (bin k owns the slice
    // [k * historyCapacity, (k + 1) * historyCapacity)). `powerHistory` keeps arrival order
    // as a ring, so the oldest frame can be dropped once the capacity is reached;
    // `powerHistorySorted` keeps the same values in ascending order, so the end of a pass
    // reads its quartile instead of selecting it. Both are sized by prepare, never on the
    // audio thread.
    int historyCapacity = 0;
    int historyCount = 0;
    int historyWritePos = 0;
    std::vector<float> powerHistory, powerHistorySorted;

    // A pass runs from beginLearning until endLearning, which builds the profile from the
    // frames accumulated meanwhile (none: no profile); its length is the caller's business.
    void beginLearning() noexcept;
    void endLearning() noexcept;
    void accumulateLearningFrame() noexcept;
    void finishLearning() noexcept;
    static int historyCapacityFor (double sampleRateHz) noexcept;

    //==============================================================================
    // Spectral noise reduction (NoiseReduction.cpp)
    static constexpr int numBarkBands = 25;
    std::vector<float> smoothedSnr, previousGain, previousMagnitude;
    std::vector<float> maskingThreshold;
    std::array<int, numBarkBands> barkBandFirst {}, barkBandLast {};
    std::vector<float> floorCeiling;
    int lowBinLimit = 0;

    void computeMaskingThreshold() noexcept;
    void reduceNoise (float noiseAmount, bool delta) noexcept;

    //==============================================================================
    // Saved state (NoiseProfileState.cpp). `noiseProfile` belongs to the audio thread:
    // learning writes it there directly. A restore never touches it; it queues the decoded
    // profile in `profileExchange`, and the audio thread installs it, together with
    // `profileReady`, at the start of the next `process` (or in `prepare`). The audio
    // thread publishes a copy whenever `profileReady` changes or a restore was installed,
    // which is what a save reads. Code that writes `noiseProfile` on the audio thread
    // without changing `profileReady` calls `publishProfileSnapshot` afterwards.
    std::unique_ptr<juce::XmlElement> createProfileXml (const juce::String& elementName);
    void restoreProfileXml (const juce::XmlElement& element);
    void forgetProfile(); // as a new engine: no profile; queued like a restore

    void applyPendingProfile() noexcept;     // audio thread, block start
    void publishProfileIfChanged() noexcept; // audio thread, block end
    void publishProfileSnapshot() noexcept;  // audio thread, or while no block runs

    NoiseProfileExchange profileExchange { numBins };

    //==============================================================================
    // Analysis feed for the editor: both sides only ever try-lock. The display spectra cost
    // about a third of a frame's work with the stages off, so they are only computed while
    // something shows them: an open editor counts itself in `displayFeedUsers`.
    std::atomic<int> displayFeedUsers { 0 };
    juce::CriticalSection analysisLock;
    std::vector<float> inputSpectrumDisplay;
    std::vector<float> outputSpectrumDisplay;
    std::vector<float> pendingInputSpectrum;

    //==============================================================================
    static float hannWindowValue (int index) noexcept;
    static float smoothingCoefficient (float sampleRateHz, float timeConstantSeconds) noexcept;

private:
    // Stage hooks of the frame engine, defined with their stages.
    void allocateLearningStorage();
    void resetLearningState() noexcept;
    void buildHearingThreshold();
    void resetNoiseReductionState() noexcept;
    void buildNoiseReductionTables();

    void processFrame (float noiseAmount);
    void publishInputSpectrum() noexcept;
    void publishOutputSpectrum (const float* spectrum) noexcept;
    void pushOutputHop();
    void readOutput (float* dest, int count) noexcept;
    static float blockPeak (const float* samples, int numSamples) noexcept;
    float envelopeAfter (float peak, int numSamples) const noexcept;
    void buildNeighbourhoodWidths();
    void resetResonanceState();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralEngine)
};
