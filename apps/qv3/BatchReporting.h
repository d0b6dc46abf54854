#pragma once

#include "qv3/BatchInputs.h"
#include "qv3/ProgressBar.h"
#include "qv3/RenderCommand.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>

namespace qv3cli
{
// What became of one file of a batch.
enum class Outcome
{
    done,
    skipped,
    failed,
    interrupted,
};

const char* outcomeName (Outcome o);

// Messages of several render threads and the progress bar share one terminal line: the bar
// steps aside for each message and comes back with the next update.
class BatchConsole
{
public:
    BatchConsole (std::ostream& stream, bool showBar) : err (stream), bar (stream, "rendering", showBar) {}

    void say (const juce::String& text);

    // A note that would be the same for many files is given once.
    void sayOnce (const juce::String& text);

    void progress (double fraction, const juce::String& detail);
    void finish();

private:
    std::mutex mutex;
    std::ostream& err;
    ProgressBar bar;
    std::set<juce::String> said;
};

// --report: one JSON object a line, written as each file ends, so that even a batch that is
// stopped leaves a record of what it finished. Render threads add to it at the same time.
class BatchReport
{
public:
    Status open (const juce::File& file);

    void add (const BatchItem& item, const juce::File& output, Outcome outcome, const Status& status,
              const FileRenderResult& result, double seconds);

private:
    std::mutex mutex;
    std::unique_ptr<std::ofstream> stream;
};
} // namespace qv3cli
