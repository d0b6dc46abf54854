#pragma once

#include "audiofiles/AudioInput.h"
#include "audiofiles/SampleStream.h"
#include "audiofiles/Status.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace qv3cli
{
// WAV, AIFF and FLAC: the framework's basic formats.
juce::AudioFormatManager& audioFormats();

// Resolves a path typed on the command line against the working folder.
juce::File resolvePath (const juce::String& path);

// Refuses a path that is not a regular file (a folder, a device, a pipe, a broken link or
// nothing at all) before anything reads from it: reading a pipe or a device may never end.
// role names the file in messages ("input", "noise file").
Status checkInputPath (const juce::File& file, const juce::String& role);

// Opens a mono or stereo audio file that holds at least one sample.
Status openAudioFile (const juce::File& file, const juce::String& role, std::unique_ptr<AudioInput>& input);

// Material from an input, adapted to numChannels: a mono file feeds both channels, a
// stereo file feeds a mono processor with the mean of its channels. It supplies only what the
// file really holds.
SampleReader fileReader (AudioInput& input, int numChannels, juce::int64 offset = 0);

// True when both paths name the same file (also through links or different spellings).
bool isSameFile (const juce::File& a, const juce::File& b);
} // namespace qv3cli
