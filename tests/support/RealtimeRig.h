#pragma once

#include "plugin/PluginProcessor.h"

#include <vector>

// Shared set-ups for the real-time tests: a processor with every stage switched on, a
// host-like block source whose buffers are allocated up front (so the calling thread can be
// the checked audio thread), and seeded parameter automation.
namespace rtrig
{
// Noise reduction on at full amount with a ready profile in both engines, resonance
// suppression (with tracking) on over 10 to 20 kHz at full amount, all four equaliser bands on
// (band 1 a 20 Hz high-pass, bands 2 and 3 0 dB peaks, band 4 a 20 kHz low-pass) and hum
// removal on, so a 1 kHz tone passes at about unity gain while every stage runs.
void switchEveryStageOn (BrevaneAudioProcessor& p);

// Every switch off, gain 0 dB: the processor is a pure 2560-sample delay.
void switchEveryStageOff (BrevaneAudioProcessor& p);

// A noise profile as if learned: `magnitude` in every bin, marked ready.
void giveEnginesAProfile (BrevaneAudioProcessor& p, float magnitude);

// Sets every parameter except isLearning to a seeded random value through the framework's
// notification, as host automation does. With includeLearning, isLearning is switched on
// now and then as well.
void automateEveryParameter (BrevaneAudioProcessor& p, juce::Random& rng, bool includeLearning);

// Blocks of seeded noise for a host-like caller; never allocates after construction.
class BlockSource
{
public:
    BlockSource (int numChannels, int maxBlockLength, unsigned seed = 1);

    // The next n samples (n <= maxBlockLength) of noise at the given RMS level.
    juce::AudioBuffer<float>& next (int numSamples, float rms);

    // Keeps the buffer's channels, makes it n samples long; content left to the caller.
    juce::AudioBuffer<float>& resize (int numSamples);

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

private:
    std::vector<float> noise;
    size_t readPos = 0;
    int channels;
};

bool allFinite (const juce::AudioBuffer<float>& buffer) noexcept;
float peakOf (const juce::AudioBuffer<float>& buffer) noexcept;

// Output position of the peak that a unit impulse produces, measured through the processor
// in the given block length (after flushing with silence); -1 when no output appears.
int measureImpulseDelay (BrevaneAudioProcessor& p, int numChannels, int blockLength);
} // namespace rtrig
