#pragma once

#include <juce_core/juce_core.h>

namespace qv3cli
{
// Exit codes of the qv3 program; scripts can tell a usage mistake from a bad file.
enum ExitCode
{
    exitOk = 0,
    exitProcessingFailed = 1, // the audio could not be processed (e.g. no learning pass completed)
    exitUsage = 2,            // unknown command or option, bad parameter identifier or value
    exitInput = 3,            // input, noise or state file missing, unreadable or unsupported
    exitOutput = 4,           // output path equal to an input, or not writable
    exitSomeFailed = 5,       // a batch ran to its end, but some of its files failed (each is reported)
    exitDamaged = 6,          // everything was rendered, but some inputs were damaged: their outputs hold only
                              // the audio those files really hold (each problem is reported)
    exitInterrupted = 128,    // plus the signal's number: stopped by SIGINT (130), SIGTERM (143) or SIGHUP (129)
};

// Outcome of one step: success, or an exit code with the message for the user.
struct Status
{
    int exitCode = exitOk;
    juce::String message;

    bool ok() const noexcept { return exitCode == exitOk; }

    static Status success() { return {}; }
    static Status failure (int code, const juce::String& text) { return { code, text }; }
};
} // namespace qv3cli
