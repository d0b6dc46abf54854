#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The body of the saved-state fuzzer, shared by the libFuzzer entry point and the corpus
// replay in the unit tests. Restores the bytes into a fresh prepared processor, runs audio
// through it, then saves and restores its own state and runs audio again.
namespace statefuzz
{
// Empty when every check held, else what went wrong.
std::string restoreAndRun (const std::uint8_t* data, std::size_t size);
} // namespace statefuzz
