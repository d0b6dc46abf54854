#pragma once

#include "qv3/CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace qv3cli
{
// Checks every setting against the tree's parameters (known identifier, a number, inside
// the parameter's range; switches take 0/1, on/off or true/false) and only if all pass,
// sets them in order through the host-facing path, so the processor's listeners react as
// they would to automation.
Status applyParameterSettings (juce::AudioProcessorValueTreeState& tree,
                               const std::vector<ParameterSetting>& settings);

// Plain value of one setting, or the failure explaining why it is refused.
Status parseParameterValue (juce::RangedAudioParameter& parameter, const ParameterSetting& setting, float& plainValue);

// Text of a plain value the way 'qv3 info' shows it (no trailing zeros).
juce::String formatPlainValue (double value);
} // namespace qv3cli
