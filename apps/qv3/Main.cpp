#include "audiofiles/OutputFiles.h"
#include "qv3/Cli.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char* argv[])
{
    // The processor's parameter tree runs timers on the message thread's machinery.
    juce::ScopedJuceInitialiser_GUI juce;
    qv3cli::installInterruptCleanup();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    return qv3cli::runCli (args, std::cout, std::cerr, ::isatty (STDERR_FILENO) != 0);
}
