#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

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

// Before above after on one picture, log frequency axis, shared colour scale with a legend.
struct SpectrogramPicture
{
    static constexpr int width = 1200;
    static constexpr int plotLeft = 64, plotRight = 96, top = 52, panelHeight = 280, gap = 40, bottom = 44;
    static constexpr int plotWidth = width - plotLeft - plotRight;
    static constexpr int height = top + 2 * panelHeight + gap + bottom;
    static constexpr float floorDb = -120.0f, ceilingDb = -20.0f;
    static constexpr double minHz = 30.0, maxHz = 20000.0;
};

juce::Image drawSpectrogramComparison (const juce::AudioBuffer<float>& before, const juce::AudioBuffer<float>& after,
                                       double sampleRate, const juce::String& title);

bool writePng (const juce::Image& image, const juce::File& file);
} // namespace qv3cli
