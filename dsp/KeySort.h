#pragma once

#include <cstdint>

// Sorting a few hundred to a thousand 64-bit keys in 512-bit vector registers, where the
// processor has them (AVX-512 F): a bitonic network, whose work is fixed by the count and
// has no branch on the keys. The radix sort it stands in for waits on its own bucket
// counts, item after item; here eight keys move with every instruction.
namespace keysort
{
// True where the processor and the operating system let 512-bit registers be used.
bool wideSortAvailable() noexcept;

// The smallest number of keys sortWide works on for `count` keys: a power of two, at
// least 8. The caller fills the keys past `count` with ~0 (they sort to the end).
int paddedCount (int count) noexcept;

// Sorts keys[0 .. paddedCount) ascending (more than 1024 keys go to std::sort). Only where
// wideSortAvailable.
void sortWide (std::uint64_t* keys, int paddedCount) noexcept;
} // namespace keysort
