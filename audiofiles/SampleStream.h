#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace qv3cli
{
// Supplies material: fills channels 0..dest.getNumChannels()-1 of dest from sample
// destStart on with numSamples samples starting at the material's position, and returns how
// many of them the material really holds: fewer means it ends there (a damaged file whose
// header promised more), and the rest of dest is silence.
using SampleReader = std::function<int (juce::AudioBuffer<float>& dest, int destStart, juce::int64 position, int numSamples)>;

// Takes finished output: numSamples samples of src from startSample on. False = failed.
using SampleWriter = std::function<bool (const juce::AudioBuffer<float>& src, int startSample, int numSamples)>;

// Fraction 0..1 of the work done.
using ProgressCallback = std::function<void (double)>;

// Reads from a buffer in memory (channels beyond the buffer's repeat its last one).
SampleReader bufferReader (const juce::AudioBuffer<float>& source);
} // namespace qv3cli
