/*
 * Parses the arguments, runs the chosen command and turns the resulting Status into a message and
 * an exit code. Parsing and running share one status variable, so a command runs only if the parse
 * succeeded, and errors from both are reported in the same place at the end.
 */
#include "qv3/Cli.h"

#include "qv3/BatchCommand.h"
#include "qv3/CommandLine.h"
#include "qv3/DemoCommand.h"
#include "qv3/InfoCommand.h"
#include "qv3/RenderCommand.h"
#include "qv3/Usage.h"

namespace qv3cli
{
int runCli (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool interactive)
{
    const auto parsed = parseCommandLine (args);
    Status status = parsed.status;

    if (status.ok() && parsed.helpRequested)
    {
        out << usageText (parsed.command);
    }
    else if (status.ok())
    {
        switch (parsed.command)
        {
            case Command::help:
                out << usageText();
                break;
            case Command::version:
                out << "qv3 " << JucePlugin_VersionString << std::endl;
                break;
            case Command::info:
                printInfo (out);
                break;
            case Command::render:
                // An output folder alone makes it a batch, even with a single input. Either way
                // the returned Status replaces the parser's.
                status = parsed.render.isBatch() ? runBatch (parsed.render, out, err, interactive)
                                                 : runRender (parsed.render, out, err, interactive);
                break;
            case Command::demo:
                status = runDemo (parsed.demo, out, err, interactive);
                break;
        }
    }

    // Damaged inputs are rendered as far as their audio goes: that is a warning, not an error.
    if (status.exitCode == exitDamaged)
        err << "qv3: warning: " << status.message << std::endl;
    else if (! status.ok())
        err << "qv3: error: " << status.message << std::endl;
    return status.exitCode;
}
} // namespace qv3cli
