#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace qv3cli
{
// The whole program behind main(): runs the command in args (without the program name),
// writes results to out and messages to err, and returns the exit code. interactive tells
// whether err is a terminal (progress bars are drawn only then).
int runCli (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool interactive);
} // namespace qv3cli
