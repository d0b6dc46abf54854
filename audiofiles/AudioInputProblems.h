#pragma once

#include "audiofiles/AudioInput.h"

namespace qv3cli
{
// What the readers report while they read: each problem once, in the order found, and where
// the audio is known to end.
struct AudioInput::Problems
{
    juce::StringArray lines;
    juce::int64 endOfAudio = 0;

    void add (const juce::String& line) { lines.addIfNotAlreadyThere (line); }
};

// "0:02.50 (120000 samples)": a length in damage reports.
juce::String describeLength (juce::int64 samples, double sampleRate);
} // namespace qv3cli
