/*
 * Turns a buffer of any length into a chosen number of spectrum columns. Each column takes one
 * windowed frame centred on its share of the buffer, so neighbouring frames overlap or leave gaps
 * depending on the column count. Levels start at the -200 dB floor, and a buffer without samples
 * or channels returns them like that.
 */
#include "analysis/Spectrogram.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace qv3cli
{
namespace
{
// A full-scale sine peaks at half the Hann window's sum in its bin.
constexpr float fullScaleMagnitude = 0.5f * 1023.5f;
} // namespace

Spectrogram computeSpectrogram (const juce::AudioBuffer<float>& audio, double sampleRate, int numColumns)
{
    Spectrogram s;
    s.numColumns = numColumns;
    s.sampleRate = sampleRate;
    s.levelsDb.assign ((size_t) (numColumns * Spectrogram::numBins), -200.0f);

    const int n = audio.getNumSamples();
    const int channels = audio.getNumChannels();
    if (n == 0 || channels == 0 || numColumns <= 0)
        return s;

    juce::dsp::FFT fft (Spectrogram::fftOrder);
    std::vector<float> window ((size_t) Spectrogram::frameSize), work ((size_t) (2 * Spectrogram::frameSize));
    for (int i = 0; i < Spectrogram::frameSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (Spectrogram::frameSize - 1));

    for (int c = 0; c < numColumns; ++c)
    {
        // Frame centred on the column's time.
        const int centre = (int) (((double) c + 0.5) * n / numColumns);
        // Can be negative: with 48000 samples and 100 columns, column 0 is centred on 240 and
        // starts at -784, so its first 784 entries stay zero.
        const int start = centre - Spectrogram::frameSize / 2;
        // The transform overwrites this buffer with magnitudes, and positions outside the audio
        // are skipped below, so the last column's results would otherwise leak into this one.
        std::fill (work.begin(), work.end(), 0.0f);
        for (int i = 0; i < Spectrogram::frameSize; ++i)
        {
            const int j = start + i;
            if (j < 0 || j >= n)
                continue;
            float v = 0.0f;
            for (int ch = 0; ch < channels; ++ch)
                v += audio.getSample (ch, j);
            work[(size_t) i] = v / (float) channels * window[(size_t) i];
        }
        fft.performFrequencyOnlyForwardTransform (work.data(), true);
        for (int b = 0; b < Spectrogram::numBins; ++b)
            s.levelsDb[(size_t) (c * Spectrogram::numBins + b)] = juce::Decibels::gainToDecibels (work[(size_t) b] / fullScaleMagnitude, -200.0f);
    }
    return s;
}
} // namespace qv3cli
