/*
 * Measures signal power in plain stretches, in a frequency band and in a stream that passes by in
 * pieces, and derives a signal-to-noise ratio from it. Sums run in double over all channels and
 * are divided by what was counted, so results do not depend on length or channel count. Where
 * nothing was counted, the power is 0.
 */
#include "analysis/Measurements.h"

#include <juce_dsp/juce_dsp.h>

namespace qv3cli
{
double meanPower (const juce::AudioBuffer<float>& audio, juce::Range<int> range)
{
    return meanPower (audio, std::vector<juce::Range<int>> { range });
}

// Ranges are clipped to the buffer first. They should not overlap, as a sample lying in two of
// them counts twice.
double meanPower (const juce::AudioBuffer<float>& audio, const std::vector<juce::Range<int>>& ranges)
{
    double sum = 0.0;
    juce::int64 count = 0;
    for (const auto& r0 : ranges)
    {
        const auto r = r0.getIntersectionWith ({ 0, audio.getNumSamples() });
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const auto* x = audio.getReadPointer (ch);
            for (int i = r.getStart(); i < r.getEnd(); ++i)
                sum += (double) x[i] * x[i];
            count += r.getLength();
        }
    }
    return count > 0 ? sum / (double) count : 0.0;
}

double bandPower (const juce::AudioBuffer<float>& audio, juce::Range<int> range, double sampleRate,
                  double lowHz, double highHz)
{
    constexpr int order = 12, size = 1 << order, hop = size / 2;
    juce::dsp::FFT fft (order);
    std::vector<float> work ((size_t) (2 * size));
    const auto r = range.getIntersectionWith ({ 0, audio.getNumSamples() });
    // Only bins inside the band count, both ends included, and never bin 0 (DC). At 48 kHz, 1000
    // to 2000 Hz gives 85.3 and 170.7, so bins 86 to 170.
    const int lo = juce::jmax (1, (int) std::ceil (lowHz * size / sampleRate));
    const int hi = juce::jmin (size / 2, (int) std::floor (highHz * size / sampleRate));

    double sum = 0.0;
    int frames = 0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        // Only whole frames are measured: a range under 4096 samples yields 0, and a tail too
        // short for another frame is left out.
        for (int start = r.getStart(); start + size <= r.getEnd(); start += hop)
        {
            // The transform works in place and needs twice its size, so the last frame's results
            // must be cleared.
            std::fill (work.begin(), work.end(), 0.0f);
            const auto* x = audio.getReadPointer (ch, start);
            for (int i = 0; i < size; ++i)
                work[(size_t) i] = x[i] * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) size));
            fft.performFrequencyOnlyForwardTransform (work.data(), true);
            for (int b = lo; b <= hi; ++b)
                sum += (double) work[(size_t) b] * work[(size_t) b];
            ++frames;
        }
    }
    return frames > 0 ? sum / frames : 0.0;
}

void StretchPower::add (const juce::AudioBuffer<float>& piece, int startSample, juce::int64 streamPosition, int numSamples)
{
    for (const auto& stretch : stretches)
    {
        const auto overlap = stretch.getIntersectionWith ({ streamPosition, streamPosition + numSamples });
        if (overlap.isEmpty())
            continue;
        // Turns a stream position into an index in the piece. For a stretch from 1000 to 3000 and
        // 512 samples at position 768, the overlap is 1000 to 1280: 280 samples from startSample +
        // 232.
        const int from = startSample + (int) (overlap.getStart() - streamPosition);
        for (int ch = 0; ch < piece.getNumChannels(); ++ch)
        {
            const auto* x = piece.getReadPointer (ch, from);
            for (int i = 0; i < (int) overlap.getLength(); ++i)
                sum += (double) x[i] * x[i];
            count += overlap.getLength();
        }
    }
}

double passageSnrDb (const juce::AudioBuffer<float>& audio, const std::vector<juce::Range<int>>& voiced,
                     juce::Range<int> noiseOnly)
{
    const double noise = meanPower (audio, noiseOnly);
    const double voicedPower = meanPower (audio, voiced);
    // Subtracting the noise leaves the signal's own power: 0.011 voiced over 0.001 noise gives 10
    // dB. If the voiced part is no louder than the noise, powerRatioDb's lower limit keeps the
    // logarithm finite and the result is hugely negative.
    return powerRatioDb (voicedPower - noise, noise);
}
} // namespace qv3cli
