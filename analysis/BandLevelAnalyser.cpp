#include "analysis/QuietPassages.h"

#include <algorithm>
#include <cmath>

namespace qv3cli
{
namespace
{
// Band edges in Hz: about half an octave to an octave each, over the range where voices and
// instruments put their energy. Hum below 100 Hz is steady and says nothing either way.
constexpr float bandEdgesHz[] = { 100, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000 };

// A piece of a frame this short at or under the processor's silence gate makes the frame
// useless for learning: a learning pass accumulates such frames without counting them, and
// they would pull the profile towards silence.
constexpr int silencePiece = 256;
constexpr float silenceGate = 1.0e-4f;
} // namespace

BandLevelAnalyser::BandLevelAnalyser (double sampleRate)
    : fft (transformOrder), window ((size_t) frameSize), fifo ((size_t) frameSize), work ((size_t) frameSize)
{
    static_assert (frameSize % (1 << transformOrder) == 0);
    for (int i = 0; i < frameSize; ++i)
    {
        const int fromEdge = std::min (i, frameSize - 1 - i);
        window[(size_t) i] = fromEdge >= taperSize
                                 ? 1.0f
                                 : 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * ((float) fromEdge + 0.5f) / (float) taperSize);
    }

    const double binHz = sampleRate / transformSize;
    const int lastBin = transformSize / 2;
    for (size_t b = 0; b + 1 < std::size (bandEdgesHz); ++b)
    {
        const int lo = juce::jmax (1, (int) std::lround (bandEdgesHz[b] / binHz));
        const int hi = juce::jmin (lastBin, (int) std::lround (bandEdgesHz[b + 1] / binHz));
        if (hi > lo)
            bandBins.push_back ({ lo, hi });
    }
}

void BandLevelAnalyser::add (const juce::AudioBuffer<float>& audio, int startSample, int numSamples)
{
    const int channels = audio.getNumChannels();
    const float scale = 1.0f / (float) juce::jmax (1, channels);
    for (int done = 0; done < numSamples;)
    {
        // Whole frames of a mono input are analysed where they lie.
        if (channels == 1 && fill == 0 && numSamples - done >= frameSize)
        {
            analyseFrame (audio.getReadPointer (0, startSample + done));
            done += frameSize;
            continue;
        }

        const int n = juce::jmin (numSamples - done, frameSize - fill);
        float* dest = fifo.data() + fill;
        if (channels == 1)
            juce::FloatVectorOperations::copy (dest, audio.getReadPointer (0, startSample + done), n);
        else
            juce::FloatVectorOperations::copyWithMultiply (dest, audio.getReadPointer (0, startSample + done), scale, n);
        for (int ch = 1; ch < channels; ++ch)
            juce::FloatVectorOperations::addWithMultiply (dest, audio.getReadPointer (ch, startSample + done), scale, n);
        fill += n;
        done += n;
        if (fill == frameSize)
        {
            analyseFrame (fifo.data());
            fill = 0;
        }
    }
}

void BandLevelAnalyser::analyseFrame (const float* frame)
{
    // Silent: some piece never rises above the gate. Sound rises above it within a few
    // samples, so this rarely looks at more than the start of each piece.
    bool silent = false;
    for (int p = 0; p < frameSize && ! silent; p += silencePiece)
    {
        silent = true;
        for (int i = p; i < p + silencePiece && silent; ++i)
            silent = std::abs (frame[i]) <= silenceGate;
    }
    silentFrames.push_back (silent ? 1 : 0);

    // The frame folded onto the transform's length: its transform is every n-th bin of the
    // whole frame's, each sample counted, at a fraction of the cost.
    auto* folded = work.data();
    juce::FloatVectorOperations::multiply (folded, frame, window.data(), transformSize);
    for (int at = transformSize; at < frameSize; at += transformSize)
        for (int i = 0; i < transformSize; ++i)
            folded[i] += frame[at + i] * window[(size_t) (at + i)];
    fft.performRealOnlyForwardTransform (work.data(), true);
    for (const auto& band : bandBins)
    {
        float power = 0.0f;
        for (int k = band.getStart(); k < band.getEnd(); ++k)
            power += work[(size_t) (2 * k)] * work[(size_t) (2 * k)] + work[(size_t) (2 * k + 1)] * work[(size_t) (2 * k + 1)];
        levels.push_back (10.0f * std::log10 (power + 1.0e-20f));
    }
    ++frames;
}
} // namespace qv3cli
