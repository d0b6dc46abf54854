#pragma once

#include "audiofiles/Status.h"
#include "plugin/PluginProcessor.h"

namespace qv3cli
{
// Loads a state blob in the plug-in's own format (what a host stores in its project) into
// the processor. Files that are not such a blob, or come from a newer format version, are
// refused here with a clear message instead of being left to the processor's log lines.
Status loadStateFile (BrevaneAudioProcessor& processor, const juce::File& file);

// The processor's state blob, exactly as a host would save it.
juce::MemoryBlock saveState (BrevaneAudioProcessor& processor);
} // namespace qv3cli
