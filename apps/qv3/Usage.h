#pragma once

#include "qv3/CommandLine.h"

namespace qv3cli
{
// The whole usage, or one command's part of it.
juce::String usageText();
juce::String usageText (Command command);
} // namespace qv3cli
