#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace qv3cli
{
// Mean power over all channels of a stretch of samples (0 for an empty stretch).
double meanPower (const juce::AudioBuffer<float>& audio, juce::Range<int> range);

// Mean power over the union of several stretches.
double meanPower (const juce::AudioBuffer<float>& audio, const std::vector<juce::Range<int>>& ranges);

// Power of a stretch between two frequencies, averaged over Hann-windowed 4096-sample
// frames (half overlapping) and all channels; in arbitrary but consistent units, for
// comparing the same stretch before and after processing.
double bandPower (const juce::AudioBuffer<float>& audio, juce::Range<int> range, double sampleRate,
                  double lowHz, double highHz);

inline double powerRatioDb (double numerator, double denominator)
{
    return 10.0 * std::log10 (juce::jmax (numerator, 1.0e-30) / juce::jmax (denominator, 1.0e-30));
}

// Mean power of some stretches of a stream that passes by in pieces (as a render reads its
// input and writes its output): pieces are offered with their stream position, and only the
// samples inside the stretches count.
class StretchPower
{
public:
    explicit StretchPower (juce::Range<juce::int64> stretchToMeasure) : stretches { stretchToMeasure } {}
    explicit StretchPower (std::vector<juce::Range<juce::int64>> stretchesToMeasure) : stretches (std::move (stretchesToMeasure)) {}

    void add (const juce::AudioBuffer<float>& piece, int startSample, juce::int64 streamPosition, int numSamples);
    double mean() const noexcept { return count > 0 ? sum / (double) count : 0.0; }

private:
    std::vector<juce::Range<juce::int64>> stretches;
    double sum = 0.0;
    juce::int64 count = 0;
};

// Signal-to-noise ratio of a recording from its passages: the voiced passages carry
// signal plus noise, the noise-only ones noise alone.
double passageSnrDb (const juce::AudioBuffer<float>& audio, const std::vector<juce::Range<int>>& voiced,
                     juce::Range<int> noiseOnly);
} // namespace qv3cli
