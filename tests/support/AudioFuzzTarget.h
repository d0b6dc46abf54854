#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The body of the audio-file fuzzer, shared by the libFuzzer entry point and the corpus replay
// in the unit tests. Opens the bytes as a WAV, an AIFF and a FLAC file the way qv3 opens its
// inputs, reads every sample in order as a render does, reads a stretch again from the middle
// as a learning pass does, and finishes the read (the FLAC signature check).
namespace audiofuzz
{
// Empty when every check held, else what went wrong.
std::string openAndRead (const std::uint8_t* data, std::size_t size);
} // namespace audiofuzz
