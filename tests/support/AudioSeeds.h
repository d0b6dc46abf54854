#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>
#include <vector>

// Small audio files of every format, bit depth and channel count qv3 reads: the audio
// fuzzer's seeds (tools/fuzz.sh writes them out) and material for the damaged-file tests.
namespace audioseeds
{
struct Seed
{
    std::string name; // e.g. "wav-24-stereo.wav"
    juce::MemoryBlock bytes;
};

// A short tone with a little noise, written in the format the name's extension names; FLAC
// compression level 0 keeps its frames short, so even a small file has several.
juce::MemoryBlock encode (const juce::String& extension, int bitsPerSample, int numChannels, int numSamples,
                          double sampleRate = 48000.0);

std::vector<Seed> make();
} // namespace audioseeds
