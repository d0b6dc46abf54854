#pragma once

#include "audiofiles/Status.h"
#include "render/ParameterSettings.h"

#include <optional>
#include <vector>

namespace qv3cli
{
enum class Command
{
    help,
    version,
    render,
    demo,
    info,
};

struct RenderOptions
{
    juce::StringArray inputs;               // files or folders, as typed
    juce::String output;                    // -o: the one output of a single input
    juce::String outDir;                    // --out-dir: a batch, mirroring the inputs' relative paths
    juce::String listFile;                  // --list: more inputs, one a line ("-": standard input)
    juce::String learnFile;                 // --learn: separate noise file
    std::optional<double> learnStart, learnEnd; // --learn-range, seconds
    bool learnAuto = false;                 // --learn-auto: from each input's own quiet passages
    std::vector<ParameterSetting> settings; // in command-line order; a later one wins
    juce::String stateFile;                 // --state: blob to load before anything else
    juce::String saveStateFile;             // --save-state: blob to write after the render
    bool delta = false;
    int blockSize = 512;
    int bitDepth = 0; // 0: keep the input's
    bool progress = true;
    bool skipExisting = false;              // --skip-existing: an output that exists is left as it is
    int jobs = 0;                           // --jobs: files rendered at once; 0 = one per core
    juce::String reportFile;                // --report: one JSON object a line per file
    int shardIndex = 1, shardCount = 1;     // --shard K/N: only the K-th of N parts of the inputs

    bool learnsFromRange() const noexcept { return learnStart.has_value(); }
    bool isBatch() const noexcept { return outDir.isNotEmpty(); }
};

struct DemoOptions
{
    juce::String outDir = "out/demo";
};

struct ParsedCommandLine
{
    Command command = Command::help;
    bool helpRequested = false; // "--help" after a command: that command's usage
    RenderOptions render;
    DemoOptions demo;
    Status status;
};

// Turns the arguments after the program name into a command and its options. Only the
// syntax is checked here; files and parameter identifiers are checked by the commands.
ParsedCommandLine parseCommandLine (const juce::StringArray& args);

// Upper limit of --jobs.
constexpr int maxJobs = 256;
} // namespace qv3cli
