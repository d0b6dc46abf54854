#pragma once

#include "audiofiles/Status.h"

#include <cstdint>
#include <istream>
#include <vector>

namespace qv3cli
{
// One file of a batch and where its output goes, relative to the output folder.
struct BatchItem
{
    juce::File input;
    juce::String relativePath; // '/'-separated
    juce::String error;        // set for a line of a list that names no path: it fails alone
};

// Turns the inputs of a batch into its files, in a fixed order. A folder contributes its WAV,
// AIFF and FLAC files, searched recursively (hidden entries and the output folder left out),
// each relative to that folder; any other input counts as a file (so a missing or unreadable
// one fails later on its own), relative to the working folder, or by its name alone when it
// lies outside it. The same file named twice counts once; two files that would share an
// output, or a folder that is the output folder, are refused.
// Items that already carry an error pass through as they are.
Status collectBatchInputs (const std::vector<BatchItem>& inputs, const juce::File& outDir, std::vector<BatchItem>& items);

// Inputs named on the command line.
std::vector<BatchItem> namedInputs (const juce::StringArray& paths);

// The paths of a list: one a line; blank lines are skipped, surrounding spaces dropped. A line
// that cannot be a path (control characters, longer than any path) is not guessed at: it
// becomes an item that fails alone, named by its line number. Memory stays bounded whatever
// the stream holds.
std::vector<BatchItem> readInputList (std::istream& in);

// 32-bit FNV-1a of the UTF-8 bytes: the same number on every machine and in every version,
// which is what lets separate runs agree on the parts of --shard.
std::uint32_t fnv1a32 (const juce::String& text) noexcept;

// Whether a file belongs to part k (1-based) of n: its relative path's FNV-1a, mod n.
bool isInShard (const juce::String& relativePath, int k, int n) noexcept;

// Keeps the items of part k of n, in their order.
void selectShard (std::vector<BatchItem>& items, int k, int n);
} // namespace qv3cli
