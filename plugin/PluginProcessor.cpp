/*
 * Turns a mono or stereo host buffer into the processed signal: one spectral engine for each
 * channel, then the equaliser, then an output gain. Parameter changes don't touch the audio path
 * directly; they raise atomic flags that processBlock takes at the start of its next run, while
 * amounts and switches are read from the parameter cache once a block. A learning pass is shared
 * by both engines and counted here. The bypass path replaces processing with a plain delay of the
 * same length as the reported latency. prepareToPlay has to run first, since it sets the sample
 * rate, the ramps and the filter designs.
 */
#include "plugin/PluginProcessor.h"

#include <cmath>

namespace
{
// Equals the number of bypass delay lines; bypassed channels beyond it are silenced instead of
// delayed.
constexpr int maxDelayedChannels = 2;
} // namespace

BrevaneAudioProcessor::BrevaneAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("Parameters"), createParameterLayout())
{
    parameterCache.fill (parameters);

    // The destructor walks this same list, so each registration made here is undone before the
    // parameter tree is destroyed.
    for (const auto* id : reactingParameters())
        parameters.addParameterListener (id->getParamID(), this);

    // Sized once, here, so the bypass path never allocates and has valid lines even before
    // prepareToPlay.
    for (auto& line : bypassDelayLines)
        line.assign ((size_t) latencySamples, 0.0f);
    bypassWritePosition = 0;
}

BrevaneAudioProcessor::~BrevaneAudioProcessor()
{
    for (const auto* id : reactingParameters())
        parameters.removeParameterListener (id->getParamID(), this);
}

const juce::String BrevaneAudioProcessor::getName() const { return "QV-3"; }

void BrevaneAudioProcessor::prepareToPlay (double sampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    // Must be stored before updateEqCoefficients runs below, because the band designs are computed
    // from this member.
    currentSampleRate = sampleRate;

    leftEngine.prepare (sampleRate);
    rightEngine.prepare (sampleRate);
    // Ends a running pass but leaves learningLastBlock alone, so the next processBlock still sees
    // the pass stop and switches the parameter off.
    learningCountdown.stop();

    outputGainStage.prepare ({ sampleRate, 1, 1 });
    // With no ramp, a new gain applies in full from the first sample of the block that sets it.
    outputGainStage.setRampDurationSeconds (0.0);
    outputGainStage.setGainLinear (1.0f);

    // Twenty milliseconds in whole samples: 882 at 44.1 kHz, 960 at 48 kHz. The current values are
    // then set outright, so playback starts at the parameter values instead of gliding to them.
    const int rampSamples = (int) std::floor (0.02 * sampleRate);
    noiseAmountSmoothed.reset (rampSamples);
    resoAmountSmoothed.reset (rampSamples);
    noiseAmountSmoothed.setCurrentAndTargetValue (parameterCache.load (Param::tarvishAmount));
    resoAmountSmoothed.setCurrentAndTargetValue (parameterCache.load (Param::resoAmount));

    for (auto* bands : { &leftEqFilters, &rightEqFilters })
        for (auto& band : *bands)
            band.prepare (sampleRate); // also clears the state
    clearBypassDelayLines();
    updateEqCoefficients(); // the bands are at rest: the designs apply at once

    // The bypass lines have this same length, so switching bypass doesn't shift the signal against
    // what the host compensates for.
    setLatencySamples (latencySamples);
}

void BrevaneAudioProcessor::releaseResources()
{
    leftEngine.reset();
    rightEngine.reset();
    learningCountdown.stop();
    clearEqFilterState();
}

void BrevaneAudioProcessor::clearEqFilterState()
{
    for (auto& f : leftEqFilters)
        f.reset();
    for (auto& f : rightEqFilters)
        f.reset();
}

void BrevaneAudioProcessor::clearBypassDelayLines()
{
    for (auto& line : bypassDelayLines)
        std::fill (line.begin(), line.end(), 0.0f);
    bypassWritePosition = 0;
}

void BrevaneAudioProcessor::switchLearningOff()
{
    // The value is normalised, and 0 raises no learn request when it comes back through
    // parameterChanged.
    if (auto* p = parameters.getParameter (ParameterIDs::isLearning.getParamID()))
        p->setValueNotifyingHost (0.0f);
}

void BrevaneAudioProcessor::countLearningBlock (const juce::AudioBuffer<float>& buffer)
{
    // Each channel judges its block against its own envelope; the block counts when either
    // channel's does. Counted before any frame of the block, so the block that ends the
    // pass is processed normally.
    const int numSamples = buffer.getNumSamples();
    // The channel count is tested before the pointer is fetched, so a mono buffer never reads a
    // second channel and the right side simply doesn't count. Both results are computed before
    // they are combined, so each channel's heardInPass flag reflects its own input.
    const bool leftCounts = buffer.getNumChannels() >= 1 && leftEngine.blockCountsForLearning (buffer.getReadPointer (0), numSamples);
    const bool rightCounts = buffer.getNumChannels() >= 2 && rightEngine.blockCountsForLearning (buffer.getReadPointer (1), numSamples);
    if (leftCounts)
        heardInPass[0].store (true, std::memory_order_relaxed);
    if (rightCounts)
        heardInPass[1].store (true, std::memory_order_relaxed);

    if (learningCountdown.countBlock (leftCounts || rightCounts, numSamples))
    {
        // Both channels end together: one that heard only silence gets the profile silence
        // gives, rather than staying in learning until sound reaches it.
        leftEngine.endLearning();
        rightEngine.endLearning();
    }
}

void BrevaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // Non-finite samples from the host never reach an engine or a filter.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }

    // The flag is cleared before the parameters are read. A change that arrives during the
    // redesign sets it again and is picked up by the next block; clearing afterwards would lose
    // it.
    if (eqCoefficientsDirty.exchange (false))
        updateEqCoefficients();

    // A request made during a pass starts it over: both engines, the countdown and the heard flags
    // begin again together.
    if (learnRequested.exchange (false))
    {
        leftEngine.beginLearning();
        rightEngine.beginLearning();
        learningCountdown.start (leftEngine.getSampleRate());
        for (auto& heard : heardInPass)
            heard.store (false, std::memory_order_relaxed);
    }

    // The pass ends inside countLearningBlock, after this check, so the parameter goes off one
    // block later. Because requests are served first, a new pass beginning in that block keeps the
    // parameter on.
    const bool learningNow = learningCountdown.isRunning();
    if (learningLastBlock && ! learningNow)
        switchLearningOff();
    learningLastBlock = learningNow;

    noiseAmountSmoothed.setTargetValue (parameterCache.load (Param::tarvishAmount));
    resoAmountSmoothed.setTargetValue (parameterCache.load (Param::resoAmount));
    // Advances the ramp by the whole block and gives one value for all of it. Going from 0 to 1 at
    // 48 kHz in blocks of 480, the engines get 0.5 and then 1.0.
    const float smoothedNoise = noiseAmountSmoothed.skip (numSamples);
    const float smoothedReso = resoAmountSmoothed.skip (numSamples);

    // The ramp keeps following the parameter while reduction is off, so switching it on again uses
    // the up-to-date amount. The engines still run, with an amount of zero.
    const float noiseAmount = parameterCache.isOn (Param::nrEnabled) ? smoothedNoise : 0.0f;

    const bool guardOn = parameterCache.isOn (Param::artifactGuard);
    const bool trackingOn = parameterCache.isOn (Param::noiseTracking);
    const bool humOn = parameterCache.isOn (Param::humRemoval);
    const bool resoTrackingOn = parameterCache.isOn (Param::resoTracking);
    const bool resoOn = parameterCache.isOn (Param::resoEnabled);
    const float resoLow = parameterCache.load (Param::resoLowFreq);
    const float resoHigh = parameterCache.load (Param::resoHighFreq);
    // The values were loaded once above, so both channels work with identical settings even if a
    // parameter changes during this loop.
    for (auto* engine : { &leftEngine, &rightEngine })
    {
        engine->artifactGuard.store (guardOn);
        engine->noiseTracking.store (trackingOn);
        engine->humRemoval.store (humOn);
        engine->resoTracking.store (resoTrackingOn);
        engine->resoEnabled.store (resoOn);
        engine->resoAmount.store (smoothedReso);
        engine->resoLowFreq.store (resoLow);
        engine->resoHighFreq.store (resoHigh);
    }

    if (learningCountdown.isRunning())
        countLearningBlock (buffer);

    if (numChannels >= 1)
    {
        // One-channel views onto the host buffer: no copy, no allocation.
        juce::AudioBuffer<float> left (buffer.getArrayOfWritePointers(), 1, numSamples);
        leftEngine.process (left, noiseAmount);
    }
    if (numChannels >= 2)
    {
        juce::AudioBuffer<float> right (buffer.getArrayOfWritePointers() + 1, 1, numSamples);
        rightEngine.process (right, noiseAmount);
    }

    applyEqualiser (buffer);

    const float gainDb = parameterCache.load (Param::outputGain);
    // Decibels to linear: -6 dB gives about 0.501. At -100 dB or below the result is exactly zero,
    // a true mute.
    const float gain = gainDb > -100.0f ? std::pow (10.0f, 0.05f * gainDb) : 0.0f;
    outputGainStage.setGainLinear (gain);
    juce::dsp::AudioBlock<float> block (buffer);
    outputGainStage.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void BrevaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int delayedChannels = juce::jmin (numChannels, maxDelayedChannels);

    for (int ch = 0; ch < delayedChannels; ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        auto& line = bypassDelayLines[(size_t) ch];
        // Each channel starts from the same position; the member moves only once, after the loop,
        // or the second channel would read from the wrong place.
        int p = bypassWritePosition;
        for (int i = 0; i < numSamples; ++i)
        {
            // The slot is read before it is overwritten, so what comes out was written exactly
            // latencySamples samples earlier.
            const float delayed = line[(size_t) p];
            line[(size_t) p] = x[i];
            x[i] = delayed;
            if (++p == latencySamples)
                p = 0;
        }
    }

    // The wide sum can't overflow before the remainder is taken. If the line were 1000 long,
    // position 900 plus 300 samples would give 200, where the loop above also ends.
    bypassWritePosition = (int) ((bypassWritePosition + (juce::int64) numSamples) % latencySamples);

    for (int ch = delayedChannels; ch < numChannels; ++ch)
        buffer.clear (ch, 0, numSamples);
}

double BrevaneAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool BrevaneAudioProcessor::acceptsMidi() const { return false; }
bool BrevaneAudioProcessor::producesMidi() const { return false; }
bool BrevaneAudioProcessor::isMidiEffect() const { return false; }

bool BrevaneAudioProcessor::hasEditor() const { return true; }

int BrevaneAudioProcessor::getNumPrograms() { return 1; }
int BrevaneAudioProcessor::getCurrentProgram() { return 0; }
void BrevaneAudioProcessor::setCurrentProgram (int) {}
// Hosts that list programs show this entry; an empty name reads as a broken list.
const juce::String BrevaneAudioProcessor::getProgramName (int) { return "Default"; }
void BrevaneAudioProcessor::changeProgramName (int, const juce::String&) {}

bool BrevaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Accepts mono to mono and stereo to stereo. A disabled output, a wider layout or an input
    // that differs from the output is refused.
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

void BrevaneAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Only sets flags, leaving the engines and filters to processBlock; several changes before the
    // next block lead to a single redesign or pass.
    switch (reactionOf (parameterID))
    {
        case ParamReaction::startsLearning:
            // Switching the parameter off doesn't stop a pass that is already running.
            if (newValue > 0.5f)
                learnRequested.store (true);
            break;
        case ParamReaction::redesignsEqualiser:
            eqCoefficientsDirty.store (true);
            break;
        case ParamReaction::none:
            break;
    }
}

//==============================================================================
void BrevaneAudioProcessor::startLearning()
{
    if (auto* p = parameters.getParameter (ParameterIDs::isLearning.getParamID()))
        p->setValueNotifyingHost (1.0f);
    // Also when the parameter was on already, and so did not change.
    learnRequested.store (true);
}

void BrevaneAudioProcessor::setDeltaMonitor (bool on)
{
    leftEngine.deltaEnabled.store (on);
    rightEngine.deltaEnabled.store (on);
}

// setDeltaMonitor gives both engines the same value, so the left one answers for both.
bool BrevaneAudioProcessor::isDeltaMonitorOn() const { return leftEngine.deltaEnabled.load(); }

void BrevaneAudioProcessor::forgetSession()
{
    // A request left pending would otherwise start a pass in the next file's first block. The
    // dropped equaliser flag costs nothing once prepareToPlay runs, as it redesigns the bands
    // anyway.
    learnRequested.store (false);
    eqCoefficientsDirty.store (false);
    learningLastBlock = false;
    setDeltaMonitor (false);
    leftEngine.forgetProfile();
    rightEngine.forgetProfile();
}

BrevaneAudioProcessor::LearningStatus BrevaneAudioProcessor::getLearningStatus() const
{
    // The fields are separate atomic loads, not one consistent snapshot, so a pass ending during
    // the call can show up in some of them and not yet in others.
    LearningStatus status;
    const SpectralEngine* const engines[] = { &leftEngine, &rightEngine };
    for (size_t ch = 0; ch < status.channels.size(); ++ch)
        status.channels[ch] = { engines[ch]->learning.load(), engines[ch]->profileReady.load(),
                                heardInPass[ch].load (std::memory_order_relaxed) };

    status.learning = status.channels[0].learning;
    status.profileReady = status.channels[0].profileReady;
    // One pass covers both channels: its progress is the count of the channels together.
    status.progress = learningCountdown.learnProgress.load();
    return status;
}

bool BrevaneAudioProcessor::takeDisplaySnapshot (std::vector<float>& input, std::vector<float>& output)
{
    // Only the left engine's spectra are shown. The audio thread never waits for this lock,
    // and neither does the caller.
    const juce::ScopedTryLock tryLock (leftEngine.analysisFeed.analysisLock);
    if (! tryLock.isLocked())
        return false;
    input = leftEngine.analysisFeed.inputSpectrumDisplay;
    output = leftEngine.analysisFeed.outputSpectrumDisplay;
    return true;
}

BrevaneAudioProcessor::DisplayFeedSubscription::DisplayFeedSubscription (BrevaneAudioProcessor& p)
    : processor (p)
{
    // A count rather than a switch, so closing one of several windows doesn't end the feed for the
    // others. Only the left engine is counted, matching takeDisplaySnapshot.
    processor.leftEngine.analysisFeed.displayFeedUsers.fetch_add (1);
}

BrevaneAudioProcessor::DisplayFeedSubscription::~DisplayFeedSubscription()
{
    // Uses the stored reference, so the processor must outlive the subscription.
    processor.leftEngine.analysisFeed.displayFeedUsers.fetch_sub (1);
}
