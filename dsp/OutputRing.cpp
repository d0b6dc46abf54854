#include "dsp/OutputRing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace
{
using FVO = juce::FloatVectorOperations;
static_assert ((OutputRing::capacity & (OutputRing::capacity - 1)) == 0, "index wrap uses a mask");
} // namespace

OutputRing::OutputRing() : ring ((size_t) capacity, 0.0f) {}

void OutputRing::reset (int initialSilence) noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    readPos = 0;
    writePos = initialSilence;
    count = initialSilence;
}

void OutputRing::push (const float* samples, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const int length = juce::jmin (numSamples - done, capacity - writePos);
        FVO::copy (ring.data() + writePos, samples + done, length);
        writePos = (writePos + length) & (capacity - 1);
        done += length;
    }
    count += numSamples;
    jassert (count <= capacity);
}

void OutputRing::read (float* dest, int numSamples) noexcept
{
    // The engine keeps at least `numSamples` in the ring by construction of its initial
    // fill; the guard only keeps a broken invariant from reading stale data.
    jassert (count >= numSamples);
    const int available = juce::jlimit (0, numSamples, count);

    // In at most two stretches: up to the end of the ring, then from its start.
    for (int done = 0; done < available;)
    {
        const int length = juce::jmin (available - done, capacity - readPos);
        FVO::copy (dest + done, ring.data() + readPos, length);
        readPos = (readPos + length) & (capacity - 1);
        done += length;
    }
    count -= available;

    if (available < numSamples)
        FVO::clear (dest + available, numSamples - available);
}
