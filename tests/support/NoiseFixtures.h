#pragma once

#include "plugin/PluginProcessor.h"
#include "support/ProcessorRunner.h"

#include <cmath>
#include <functional>
#include <random>
#include <vector>

// Steady noise sources and a block driver for tests of noise learning and reduction.
namespace noisefixtures
{
// Endless Gaussian white noise of a given RMS.
class WhiteSource
{
public:
    WhiteSource (float rmsLevel, unsigned seed) : rng (seed), dist (0.0f, rmsLevel) {}
    float next() { return dist (rng); }

private:
    std::mt19937 rng;
    std::normal_distribution<float> dist;
};

// Endless pink (-3 dB per octave) noise: white noise through a sum of one-pole sections
// with staggered corners (within about 0.05 dB of -3 dB per octave from 10 Hz up at
// 44.1-48 kHz). The unscaled sum has an RMS of 3.045 (measured over a minute).
class PinkSource
{
public:
    PinkSource (float rmsLevel, unsigned seed) : white (1.0f, seed), scale (rmsLevel / 3.045f) {}
    float next()
    {
        const float w = white.next();
        b0 = 0.99886f * b0 + w * 0.0555179f;
        b1 = 0.99332f * b1 + w * 0.0750759f;
        b2 = 0.96900f * b2 + w * 0.1538520f;
        b3 = 0.86650f * b3 + w * 0.3104856f;
        b4 = 0.55000f * b4 + w * 0.5329522f;
        b5 = -0.7616f * b5 - w * 0.0168980f;
        const float pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362f;
        b6 = w * 0.115926f;
        return pink * scale;
    }

private:
    WhiteSource white;
    float scale;
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

inline float dbfs (float db) { return std::pow (10.0f, db / 20.0f); }

// Feeds the processor 512-sample stereo blocks from a sample generator (called per sample,
// each channel its own call) and returns what came out, if asked.
class BlockDriver
{
public:
    static constexpr int blockSize = 512;

    explicit BlockDriver (BrevaneAudioProcessor& p) : processor (p), buffer (2, blockSize) {}

    void run (int numBlocks, const std::function<float()>& left, const std::function<float()>& right,
              std::vector<float>* inLeft = nullptr, std::vector<float>* outLeft = nullptr)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                buffer.setSample (0, i, left());
                buffer.setSample (1, i, right());
            }
            if (inLeft != nullptr)
                inLeft->insert (inLeft->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            processor.processBlock (buffer, midi);
            if (outLeft != nullptr)
                outLeft->insert (outLeft->end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
    }

    void runSilence (int numBlocks)
    {
        run (numBlocks, [] { return 0.0f; }, [] { return 0.0f; });
    }

private:
    BrevaneAudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
} // namespace noisefixtures
