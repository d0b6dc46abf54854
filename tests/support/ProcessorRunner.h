#pragma once

#include "plugin/PluginProcessor.h"

#include <functional>
#include <vector>

// Pushes whole signals through a processor in host-sized blocks, the way a host would.
namespace testrun
{
using Channels = std::vector<std::vector<float>>;

// Calls the processor in blocks whose lengths come from nextBlockLength (called with the
// position); returns the output signal of the same length.
Channels processInBlocks (BrevaneAudioProcessor& p, const Channels& input,
                          const std::function<int (int)>& nextBlockLength, bool bypassed = false);

Channels processInBlocks (BrevaneAudioProcessor& p, const Channels& input, int blockLength, bool bypassed = false);

void setParameter (BrevaneAudioProcessor& p, const juce::ParameterID& id, float plainValue);
float getParameter (BrevaneAudioProcessor& p, const juce::ParameterID& id);
} // namespace testrun
