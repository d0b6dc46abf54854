#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace qv3cli
{
// Short-time magnitude spectrum of the channels' mean: 2048-sample Hann frames, one column
// per time step, levels in dB relative to a full-scale sine.
struct Spectrogram
{
    static constexpr int fftOrder = 11;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int numBins = frameSize / 2 + 1;

    int numColumns = 0;
    double sampleRate = 48000.0;
    std::vector<float> levelsDb; // column by column, numBins per column

    float level (int column, int bin) const noexcept { return levelsDb[(size_t) (column * numBins + bin)]; }
};

Spectrogram computeSpectrogram (const juce::AudioBuffer<float>& audio, double sampleRate, int numColumns);
} // namespace qv3cli
