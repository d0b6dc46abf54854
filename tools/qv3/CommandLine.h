#pragma once

#include "qv3/Status.h"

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

// One "--set ID=VALUE" as typed; checked against the parameter layout later.
struct ParameterSetting
{
    juce::String id;
    juce::String value;
};

struct RenderOptions
{
    juce::String input;
    juce::String output;
    juce::String learnFile;                 // --learn: separate noise file
    std::optional<double> learnStart, learnEnd; // --learn-range, seconds
    std::vector<ParameterSetting> settings; // in command-line order; a later one wins
    juce::String stateFile;                 // --state: blob to load before anything else
    juce::String saveStateFile;             // --save-state: blob to write after the render
    bool delta = false;
    int blockSize = 512;
    int bitDepth = 0; // 0: keep the input's
    bool progress = true;

    bool learnsFromRange() const noexcept { return learnStart.has_value(); }
};

struct DemoOptions
{
    juce::String outDir = "out/demo";
};

struct ParsedCommandLine
{
    Command command = Command::help;
    RenderOptions render;
    DemoOptions demo;
    Status status;
};

// Turns the arguments after the program name into a command and its options. Only the
// syntax is checked here; files and parameter identifiers are checked by the commands.
ParsedCommandLine parseCommandLine (const juce::StringArray& args);

// Strict decimal number: the whole text must be a finite number.
std::optional<double> parseNumber (const juce::String& text);

juce::String usageText();
} // namespace qv3cli
