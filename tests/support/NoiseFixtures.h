#pragma once

#include "plugin/PluginProcessor.h"
#include "support/NoiseSources.h"
#include "support/ProcessorRunner.h"

#include <functional>
#include <vector>

// A block driver over the processor for tests of noise learning and reduction.
namespace noisefixtures
{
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
