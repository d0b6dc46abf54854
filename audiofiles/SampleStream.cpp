/*
 * Serves reads from memory: with a mono source and a stereo destination, both channels get source
 * channel 0.
 */
#include "audiofiles/SampleStream.h"

namespace qv3cli
{
SampleReader bufferReader (const juce::AudioBuffer<float>& source)
{
    // Captured by reference, so source must outlive the returned reader.
    return [&source] (juce::AudioBuffer<float>& dest, int destStart, juce::int64 position, int numSamples)
    {
        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
            dest.copyFrom (ch, destStart, source, juce::jmin (ch, source.getNumChannels() - 1), (int) position, numSamples);
        return numSamples;
    };
}
} // namespace qv3cli
