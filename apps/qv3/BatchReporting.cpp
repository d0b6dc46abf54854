/*
 * Gives a batch its two outward channels: messages and a progress bar on the terminal, and a
 * report with one JSON line per file. BatchConsole and BatchReport guard their streams with a
 * mutex each, so render threads can call them at the same time. open() has to finish before
 * threads call add(), because add() tests the stream pointer before it locks.
 */
#include "qv3/BatchReporting.h"

namespace qv3cli
{
namespace
{
// [[start, end], ...] in seconds; null unless the file learned from its own passages.
juce::var learnedFrom (const FileRenderResult& result)
{
    // An empty var is written as null in JSON, which keeps this case apart from an empty array.
    if (result.learnedFrom.empty())
        return {};
    juce::Array<juce::var> pairs;
    for (const auto& [start, end] : passageSeconds (result.learnedFrom, result.sampleRate))
        pairs.add (juce::Array<juce::var> { start, end });
    return pairs;
}
} // namespace

const char* outcomeName (Outcome o)
{
    switch (o)
    {
        case Outcome::done: return "done";
        case Outcome::skipped: return "skipped";
        case Outcome::failed: return "failed";
        case Outcome::interrupted: return "interrupted";
    }
    return "";
}

void BatchConsole::say (const juce::String& text)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // The bar is closed under the same lock that covers the text, so no other thread can redraw it
    // in between.
    bar.finish();
    err << text << std::endl;
}

void BatchConsole::sayOnce (const juce::String& text)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (! said.insert (text).second)
            return;
    }
    // The lock is released by now: say() takes the same mutex, and a std::mutex must not be locked
    // twice by one thread.
    say (text);
}

void BatchConsole::progress (double fraction, const juce::String& detail)
{
    const std::lock_guard<std::mutex> lock (mutex);
    bar.update (fraction, detail);
}

void BatchConsole::finish()
{
    const std::lock_guard<std::mutex> lock (mutex);
    bar.finish();
}

Status BatchReport::open (const juce::File& file)
{
    stream = std::make_unique<std::ofstream> (file.getFullPathName().toStdString(), std::ios::out | std::ios::trunc);
    if (! stream->is_open())
        return Status::failure (exitOutput, "cannot write report '" + file.getFullPathName() + "'");
    return Status::success();
}

void BatchReport::add (const BatchItem& item, const juce::File& output, Outcome outcome, const Status& status,
                       const FileRenderResult& result, double seconds)
{
    if (stream == nullptr)
        return;
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("input", item.input.getFullPathName());
    entry->setProperty ("output", output.getFullPathName());
    entry->setProperty ("status", outcomeName (outcome));
    entry->setProperty ("error", status.ok() ? juce::var() : juce::var (status.message));
    entry->setProperty ("duration", result.knowsDuration() ? juce::var (result.durationSeconds()) : juce::var());
    entry->setProperty ("seconds", seconds);
    entry->setProperty ("noise_attenuation_db",
                        result.noiseAttenuationDb ? juce::var (*result.noiseAttenuationDb) : juce::var());
    entry->setProperty ("learned_from", learnedFrom (result));
    entry->setProperty ("noise_estimate", result.noiseEstimate.isEmpty() ? juce::var() : juce::var (result.noiseEstimate));
    juce::Array<juce::var> warnings;
    for (const auto& w : result.allWarnings())
        warnings.add (w);
    entry->setProperty ("warnings", warnings);
    // The var holds a counted reference to entry and so frees it. The true argument keeps the
    // object on one line, which the report's format depends on.
    const auto line = juce::JSON::toString (juce::var (entry), true, 6);

    const std::lock_guard<std::mutex> lock (mutex);
    *stream << line << '\n' << std::flush;
}
} // namespace qv3cli
