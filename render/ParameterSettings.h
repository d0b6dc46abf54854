#pragma once

#include "audiofiles/Status.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace qv3cli
{
// One "--set ID=VALUE" as typed; checked against the parameter layout when applied.
struct ParameterSetting
{
    juce::String id;
    juce::String value;
};

// Checks every setting against the tree's parameters (known identifier, a number, inside
// the parameter's range; switches take 0/1, on/off or true/false) and only if all pass,
// sets them in order through the host-facing path, so the processor's listeners react as
// they would to automation.
Status applyParameterSettings (juce::AudioProcessorValueTreeState& tree,
                               const std::vector<ParameterSetting>& settings);

// Plain value of one setting, or the failure explaining why it is refused.
Status parseParameterValue (juce::RangedAudioParameter& parameter, const ParameterSetting& setting, float& plainValue);

// Strict decimal number: the whole text must be a finite number (typed values and options).
std::optional<double> parseNumber (const juce::String& text);

// Text of a plain value the way 'qv3 info' shows it (no trailing zeros).
juce::String formatPlainValue (double value);
} // namespace qv3cli
