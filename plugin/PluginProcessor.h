#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/EqualiserBand.h"
#include "dsp/LearningCountdown.h"
#include "dsp/SpectralEngine.h"
#include "plugin/Parameters.h"

#include <array>
#include <atomic>
#include <vector>

class BrevaneAudioProcessor : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int latencySamples = SpectralEngine::latencySamples;
    static constexpr int numEqBands = 4;
    static constexpr int currentStateVersion = 1;

    BrevaneAudioProcessor();
    ~BrevaneAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The XML of a saved-state block, or nullptr when the block is not one the framework's
    // XML reader can be trusted with (too deeply nested, or text that is not UTF-8).
    static std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    // What the editor and the front ends use, besides the parameter tree and the framework's
    // processor interface. Message thread unless noted.

    // Switches `isLearning` on and asks for a new pass at the next block, whether or not the
    // parameter was on already (what the learn button does).
    void startLearning();

    // The delta monitor: both channels output what the spectral stages remove. Not a
    // parameter and not saved. Any thread.
    void setDeltaMonitor (bool on);
    bool isDeltaMonitorOn() const;

    struct ChannelLearning
    {
        bool learning = false;
        bool profileReady = false;
        // Some block of this channel rose above the silence gate during the current or last
        // pass; a channel that never did got only the profile silence gives.
        bool heardInPass = false;
    };

    struct LearningStatus
    {
        // What the editor shows: the left channel's flags and the shared pass's progress.
        bool learning = false;
        float progress = 0.0f; // 0..1
        bool profileReady = false;
        std::array<ChannelLearning, 2> channels {};
    };

    // Any thread.
    LearningStatus getLearningStatus() const;

    // Forgets what a session taught this instance, for a front end that renders file after
    // file with one instance: pending requests, the delta monitor and both learned profiles
    // (the profiles go at the next prepareToPlay). Parameter values are the caller's.
    // While no block runs.
    void forgetSession();

    // Copies the left channel's two display spectra, input and output. Returns false, and
    // leaves both vectors as they were, while the audio thread is publishing them.
    bool takeDisplaySnapshot (std::vector<float>& input, std::vector<float>& output);

    // The display spectra are only computed while somebody shows them: a window holds one of
    // these for as long as it is open.
    class DisplayFeedSubscription
    {
    public:
        explicit DisplayFeedSubscription (BrevaneAudioProcessor& processor);
        ~DisplayFeedSubscription();

    private:
        BrevaneAudioProcessor& processor;

        JUCE_DECLARE_NON_COPYABLE (DisplayFeedSubscription)
    };

    //==============================================================================
    // Recomputes every band of both channels from the parameters and currentSampleRate.
    // A band whose design changed glides to it (at once if its state was just cleared);
    // allocation-free.
    void updateEqCoefficients();

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    ParameterCache parameterCache;

    SpectralEngine leftEngine, rightEngine;

    // One learning pass for both engines: it ends for both in the same block, once enough
    // input has been counted on the channels together. Its progress is what the editor shows.
    LearningCountdown learningCountdown;

    std::array<EqualiserBand, numEqBands> leftEqFilters, rightEqFilters;
    juce::dsp::Gain<float> outputGainStage;

    juce::SmoothedValue<float> noiseAmountSmoothed, resoAmountSmoothed;

    std::atomic<bool> eqCoefficientsDirty { false };
    std::atomic<bool> learnRequested { false };
    bool learningLastBlock = false; // the pass was running in the previous block
    std::array<std::atomic<bool>, 2> heardInPass {}; // per channel, since the pass started

    double currentSampleRate = 44100.0;

    std::array<std::vector<float>, 2> bypassDelayLines;
    int bypassWritePosition = 0;

private:
    void switchLearningOff();
    void countLearningBlock (const juce::AudioBuffer<float>& buffer);
    void sanitiseRestoredParameters (juce::ValueTree& restored) const;
    void clearEqFilterState();
    void clearBypassDelayLines();
    void applyEqualiser (juce::AudioBuffer<float>& buffer);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrevaneAudioProcessor)
};
