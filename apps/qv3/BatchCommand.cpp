/*
 * Renders many files on several threads and sums the batch up in one exit status. runBatch gathers
 * and checks the inputs, keeps its own shard, and prepares the output folder and the report.
 * BatchRun then starts workers that draw item numbers from a shared atomic counter and put each
 * file through renderFile, while the calling thread redraws the bar until the last worker has
 * signed off. The console, the report and the tally each sit behind a mutex; per-thread atomics
 * carry the progress of files still rendering.
 */
#include "qv3/BatchCommand.h"

#include "qv3/AudioFiles.h"
#include "qv3/BatchInputs.h"
#include "qv3/ProgressBar.h"
#include "qv3/RenderCommand.h"
#include "qv3/StateFile.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <sched.h>
#include <sys/stat.h>

namespace qv3cli
{
namespace
{
// How often the batch's progress bar is redrawn.
constexpr int progressIntervalMs = 200;

// How one file ended. A file cut short by a stop request counts as interrupted, not failed: it
// gets no error line and the summary puts it under "not finished".
enum class Outcome
{
    done,
    skipped,
    failed,
    interrupted,
};

// These words are the "status" values of the report, so whatever reads the report depends on them.
// Without a default case a compiler can warn when a new Outcome has no name.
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

// Messages of several render threads and the progress bar share one terminal line: the bar
// steps aside for each message and comes back with the next update.
class BatchConsole
{
public:
    BatchConsole (std::ostream& stream, bool showBar) : err (stream), bar (stream, "rendering", showBar) {}

    // Clearing the bar and writing the text happen under one lock; otherwise another thread could
    // redraw the bar between the two and the message would land on the bar's line.
    void say (const juce::String& text)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        bar.finish();
        err << text << std::endl;
    }

    // A note that would be the same for many files is given once.
    void sayOnce (const juce::String& text)
    {
        {
            // The lock covers the set alone and is released before say() takes it again:
            // std::mutex is not recursive, so calling say() with it held would deadlock. Of two
            // threads bringing the same text, one inserts it and prints, the other returns.
            const std::lock_guard<std::mutex> lock (mutex);
            if (! said.insert (text).second)
                return;
        }
        say (text);
    }

    void progress (double fraction, const juce::String& detail)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        bar.update (fraction, detail);
    }

    void finish()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        bar.finish();
    }

private:
    std::mutex mutex;
    std::ostream& err;
    ProgressBar bar;
    std::set<juce::String> said;
};

// --report: one JSON object a line, written as each file ends, so that even a batch that is
// stopped leaves a record of what it finished.
class BatchReport
{
public:
    // Empties an existing report. It has to be called before the workers start, since add() looks
    // at the stream pointer without the lock.
    Status open (const juce::File& file)
    {
        stream = std::make_unique<std::ofstream> (file.getFullPathName().toStdString(), std::ios::out | std::ios::trunc);
        if (! stream->is_open())
            return Status::failure (exitOutput, "cannot write report '" + file.getFullPathName() + "'");
        return Status::success();
    }

    // Called from the render threads; does nothing when open() was not called. The line is built
    // before the lock is taken, so threads wait for each other just for the write. Unknown values
    // become null instead of being left out, so each line has the same keys.
    void add (const BatchItem& item, const juce::File& output, Outcome outcome, const Status& status,
              const FileRenderResult& result, double seconds)
    {
        if (stream == nullptr)
            return;
        // Reference counted: the juce::var made from this pointer below takes ownership, so there
        // is no delete.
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
        // The true keeps the object on a single line, which the one-object-a-line format rests on;
        // 6 is the maximum number of decimals.
        const auto line = juce::JSON::toString (juce::var (entry), true, 6);

        const std::lock_guard<std::mutex> lock (mutex);
        *stream << line << '\n' << std::flush;
    }

private:
    // [[start, end], ...] in seconds; null unless the file learned from its own passages.
    static juce::var learnedFrom (const FileRenderResult& result)
    {
        if (result.learnedFrom.empty())
            return {};
        juce::Array<juce::var> pairs;
        // One passage from 1.5 s to 4 s gives [[1.5, 4.0]].
        for (const auto& [start, end] : passageSeconds (result.learnedFrom, result.sampleRate))
            pairs.add (juce::Array<juce::var> { start, end });
        return pairs;
    }

    std::mutex mutex;
    std::unique_ptr<std::ofstream> stream;
};

// Counts for the whole batch, changed under BatchRun's mutex. A file adds to one of the first
// four; withWarnings and damaged come on top, so a file can be both done and damaged.
struct Tally
{
    int done = 0, skipped = 0, failed = 0, interrupted = 0;
    int withWarnings = 0, damaged = 0;
    double audioSeconds = 0.0;

    // Files that ended in whatever way. Those no worker got to are in none of the counts, so after
    // a stop this can stay below the batch size.
    int finished() const noexcept { return done + skipped + failed + interrupted; }
};

// Creates a folder and its parents while other render threads (or other shards) may be
// creating some of the same ones: a parent that appears under our feet fails one attempt,
// and the next attempt goes on from there.
Status ensureFolder (const juce::File& folder)
{
    // Success is judged by isDirectory(), not by what createDirectory() returns, so a folder made
    // by another thread in the meantime counts. r just keeps the last error for the message.
    juce::Result r = juce::Result::ok();
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        if (folder.isDirectory())
            return Status::success();
        r = folder.createDirectory();
    }
    // The last attempt's effect has not been looked at yet, hence one more check before giving up.
    if (folder.isDirectory())
        return Status::success();
    return Status::failure (exitOutput, "cannot create folder '" + folder.getFullPathName() + "': " + r.getErrorMessage());
}

// A run killed outright (SIGKILL, a lost machine) cannot remove its temporaries. The ones
// named after this run's own outputs are removed before it starts: no other run writes those
// (shards are disjoint), so none of them can be in use.
void removeStaleTemporaries (const juce::File& outDir, const std::vector<BatchItem>& items)
{
    std::set<juce::String> outputs;
    for (const auto& item : items)
        outputs.insert (outDir.getChildFile (item.relativePath).getFullPathName());
    for (const auto& entry : juce::RangedDirectoryIterator (outDir, true, ".*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        // An empty File means the name is not taken for a temporary. The lookup in outputs then
        // spares temporaries that belong to another shard's files in the same folder.
        const auto target = targetOfTemporary (entry.getFile());
        if (target != juce::File() && outputs.count (target.getFullPathName()) > 0)
            entry.getFile().deleteFile();
    }
}

juce::String signalName (int sig)
{
    switch (sig)
    {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "signal " + juce::String (sig);
    }
}

// Everything a batch needs before its first file: refusals that would hit every file are
// made once, up front.
Status checkBatchUpFront (const RenderOptions& o)
{
    if (auto st = checkRenderSettings (o); ! st.ok())
        return st;

    if (o.stateFile.isNotEmpty())
    {
        // A throwaway processor, loaded purely to see whether the state file is accepted; the
        // workers use processors of their own.
        ProcessorInstance probe;
        if (auto st = loadStateFile (*probe, resolvePath (o.stateFile)); ! st.ok())
            return st;
    }

    if (o.learnFile.isNotEmpty())
    {
        std::unique_ptr<AudioInput> noise;
        if (auto st = openAudioFile (resolvePath (o.learnFile), "noise file", noise); ! st.ok())
            return st;
    }
    return Status::success();
}

// Good for a single run(), as next and finishedWorkers are not reset. The items are const and read
// without a lock; the mutex guards finishedWorkers and tally. Options, console and report are held
// by reference and must outlive this object.
class BatchRun
{
public:
    BatchRun (const RenderOptions& options, std::vector<BatchItem> batchItems, const juce::File& outputFolder,
              BatchConsole& batchConsole, BatchReport& batchReport)
        : o (options), items (std::move (batchItems)), outDir (outputFolder), console (batchConsole), report (batchReport)
    {
    }

    void run (int jobs)
    {
        // 8 jobs for 3 files give 3 threads. Each thread owns one slot of inFlight, zeroed before
        // the threads start.
        const int threads = juce::jmin (jobs, (int) items.size());
        inFlight = std::make_unique<std::atomic<double>[]> ((size_t) juce::jmax (1, threads));
        for (int t = 0; t < threads; ++t)
            inFlight[(size_t) t].store (0.0);

        startMs = juce::Time::getMillisecondCounterHiRes();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back ([this, t] { work (t); });

        for (;;)
        {
            // The count is checked under the mutex that work() holds while raising it, and
            // wait_for gives that mutex up only as it goes to sleep, so the last worker's notify
            // cannot slip in between. A timeout or a spurious wake merely leads to another redraw.
            std::unique_lock<std::mutex> lock (mutex);
            if (finishedWorkers == threads)
                break;
            wake.wait_for (lock, std::chrono::milliseconds (progressIntervalMs));
            // With a copy the bar is drawn outside the lock, and workers need not wait for the
            // terminal to add to the tally.
            const auto t = tally;
            lock.unlock();
            showProgress (t, threads);
        }
        // A worker signs off shortly before its thread ends, so the join is still needed:
        // destroying a joinable std::thread terminates the program.
        for (auto& w : workers)
            w.join();
        console.finish();
        wallSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    }

    // Read without the lock, so meant for after run() has returned and its workers are joined.
    const Tally& result() const noexcept { return tally; }
    double seconds() const noexcept { return wallSeconds; }

private:
    static bool stopRequested() { return InterruptWindDown::signalReceived() != 0; }

    void work (int slot)
    {
        // One processor for all the files of this thread: memory stays that of one
        // processor a thread, however many files there are.
        ProcessorSlot processor;
        for (;;)
        {
            // fetch_add gives each index to one thread, so no item is taken twice and threads with
            // short files simply take more of them. An index drawn after a stop request is
            // dropped; its file enters no count and appears as "not finished".
            const auto index = next.fetch_add (1);
            if (index >= items.size() || stopRequested())
                break;
            renderOne (items[index], slot, processor);
        }
        const std::lock_guard<std::mutex> lock (mutex);
        ++finishedWorkers;
        wake.notify_all();
    }

    // Takes one item from its start to the tally. Each branch only sets outcome and status, so
    // messages, report line and counting follow the same path however the file ended.
    void renderOne (const BatchItem& item, int slot, ProcessorSlot& processor)
    {
        const auto output = outDir.getChildFile (item.relativePath);
        const auto startedMs = juce::Time::getMillisecondCounterHiRes();
        FileRenderResult result;
        Status status;
        Outcome outcome = Outcome::done;

        // Unusable list lines arrive with an error and no input file, so they have to be caught
        // before a path is used.
        if (item.error.isNotEmpty())
        {
            status = Status::failure (exitInput, item.error);
            outcome = Outcome::failed;
        }
        else if (o.skipExisting && output.existsAsFile())
        {
            // Existence alone decides; the output is not compared with the input or the current
            // options.
            outcome = Outcome::skipped;
        }
        else
        {
            // relativePath can hold subfolders: "a/b/x.wav" needs outDir/a/b first. If that fails
            // the render is left out and the folder's error becomes the file's.
            status = ensureFolder (output.getParentDirectory());
            if (status.ok())
                status = renderFile (o, item.input, output, processor, result,
                                     [this, slot] (double f) { inFlight[(size_t) slot].store (f); },
                                     [] { return stopRequested(); });
            // Here a stop carries the bare exitInterrupted; the signal's number is added at the
            // end, in runBatch.
            if (! status.ok())
                outcome = status.exitCode == exitInterrupted ? Outcome::interrupted : Outcome::failed;
        }
        const double seconds = (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0;

        if (result.formatNote.isNotEmpty())
            console.sayOnce ("qv3: note: " + result.formatNote);
        if (outcome == Outcome::done && ! result.learnedFrom.empty())
            console.say ("qv3: " + item.relativePath + ": learned from " + describePassages (result.learnedFrom, result.sampleRate));
        for (const auto& d : result.inputDamage)
            console.say ("qv3: warning: " + item.relativePath + ": " + d);
        // The noise file is shared by the batch, so its damage is told once and without a file
        // name, unlike damage to an input.
        for (const auto& d : result.noiseDamage)
            console.sayOnce ("qv3: warning: " + d);
        for (const auto& w : result.warnings)
            console.say ("qv3: warning: " + item.relativePath + ": " + w);
        if (outcome == Outcome::failed)
            console.say ("qv3: error: " + item.relativePath + ": " + status.message);

        report.add (item, output, outcome, status, result, seconds);

        // The slot is cleared before the file enters the tally, while the main thread copies the
        // tally before it reads the slots. A finished file may thus be missing from one redraw,
        // but it is not counted twice.
        inFlight[(size_t) slot].store (0.0);
        const std::lock_guard<std::mutex> lock (mutex);
        tally.withWarnings += result.allWarnings().isEmpty() ? 0 : 1;
        tally.damaged += result.isDamaged() ? 1 : 0;
        switch (outcome)
        {
            // Audio time grows with rendered files alone, so the speed in the summary leaves out
            // skipped and failed ones.
            case Outcome::done:
                ++tally.done;
                tally.audioSeconds += result.durationSeconds();
                break;
            case Outcome::skipped: ++tally.skipped; break;
            case Outcome::failed: ++tally.failed; break;
            case Outcome::interrupted: ++tally.interrupted; break;
        }
    }

    void showProgress (const Tally& t, int threads)
    {
        double partial = 0.0;
        for (int i = 0; i < threads; ++i)
            partial += inFlight[(size_t) i].load();
        // Files weigh the same whatever their length: of 10 files, 3 finished and two half done
        // give (3 + 1.0) / 10 = 0.4.
        const double fraction = juce::jlimit (0.0, 1.0, ((double) t.finished() + partial) / (double) items.size());
        const double elapsed = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;

        auto detail = juce::String (t.finished()) + "/" + juce::String ((int) items.size()) + " files";
        // Assumes the rest goes at the pace so far: 30 s at 0.25 leave 30 * 0.75 / 0.25 = 90 s. A
        // fraction of 0 would divide by zero, and the first second is too short to judge by.
        if (fraction > 0.0 && elapsed > 1.0)
            detail << ", " << ProgressBar::formatDuration (elapsed * (1.0 - fraction) / fraction) << " left";
        console.progress (fraction, detail);
    }

    const RenderOptions& o;
    const std::vector<BatchItem> items;
    const juce::File outDir;
    BatchConsole& console;
    BatchReport& report;

    // Ends up beyond items.size(), since each worker draws one index too many before it stops.
    std::atomic<size_t> next { 0 };
    std::unique_ptr<std::atomic<double>[]> inFlight; // progress of each thread's current file

    std::mutex mutex;
    std::condition_variable wake;
    int finishedWorkers = 0;
    Tally tally;

    double startMs = 0.0, wallSeconds = 0.0;
};

juce::String describeSummary (const Tally& t, size_t total, double wallSeconds)
{
    auto text = juce::String (t.done) + " of " + juce::String ((juce::int64) total) + " files rendered, "
                + juce::String (t.skipped) + " skipped, " + juce::String (t.failed) + " failed";
    // Interrupted files and those never started are given as one number: of 10 files with 4 done,
    // 1 skipped, 1 failed and 2 interrupted, 10 - 4 - 1 - 1 = 4 are not finished.
    if (t.interrupted > 0 || (size_t) t.finished() < total)
        text << ", " << juce::String ((juce::int64) total - t.done - t.skipped - t.failed) << " not finished";
    if (t.withWarnings > 0)
        text << ", " << juce::String (t.withWarnings) << " with warnings (" << juce::String (t.damaged) << " damaged)";
    // 7200 s of audio in 60 s reads "2.000 h of audio in 60.0 s (120x real time)".
    text << "; " << juce::String (t.audioSeconds / 3600.0, 3) << " h of audio in " << juce::String (wallSeconds, 1) << " s";
    if (wallSeconds > 0.0 && t.audioSeconds > 0.0)
        text << " (" << juce::roundToInt (t.audioSeconds / wallSeconds) << "x real time)";
    return text;
}
} // namespace

int availableCores()
{
    // cpu_set_t has a fixed size, and the call fails when the kernel's mask is larger. The
    // fallback counts hardware threads and may get 0 for "unknown", hence the minimum of 1.
    cpu_set_t set;
    CPU_ZERO (&set);
    if (::sched_getaffinity (0, sizeof (set), &set) == 0)
        if (const int n = CPU_COUNT (&set); n > 0)
            return n;
    return (int) juce::jmax (1u, std::thread::hardware_concurrency());
}

Status runBatch (const RenderOptions& o, std::ostream& out, std::ostream& err, bool interactive)
{
    if (auto st = checkBatchUpFront (o); ! st.ok())
        return st;

    const auto outDir = resolvePath (o.outDir);
    if (outDir.existsAsFile())
        return Status::failure (exitOutput, "cannot write into '" + outDir.getFullPathName() + "': it is a file");

    auto named = namedInputs (o.inputs);
    const auto addList = [&named] (std::istream& in)
    {
        const auto listed = readInputList (in);
        named.insert (named.end(), listed.begin(), listed.end());
    };
    if (o.listFile == "-")
    {
        addList (std::cin);
    }
    else if (o.listFile.isNotEmpty())
    {
        const auto listFile = resolvePath (o.listFile);
        // A pipe is a list too (a shell's process substitution); a device is not.
        struct stat info {};
        // A failed stat is no refusal here; the open below then reports the list as unreadable.
        if (::stat (listFile.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode) && ! S_ISFIFO (info.st_mode))
            return Status::failure (exitInput, "cannot read list '" + listFile.getFullPathName() + "': "
                                                   + (S_ISDIR (info.st_mode) ? "it is a folder" : "it is not a file"));
        std::ifstream list (listFile.getFullPathName().toStdString());
        if (! list.is_open())
            return Status::failure (exitInput, "cannot read list '" + listFile.getFullPathName() + "'");
        addList (list);
    }
    if (named.empty())
        return Status::failure (exitInput, "the list names no inputs");

    std::vector<BatchItem> items;
    if (auto st = collectBatchInputs (named, outDir, items); ! st.ok())
        return st;
    const auto numInputs = items.size();
    // Sharding waits until the whole input set is checked, so a clash between two inputs stops
    // each shard alike, even one that holds neither file.
    selectShard (items, o.shardIndex, o.shardCount);

    // Created after the inputs are accepted, so a refused batch leaves no new folder, and before
    // the report is opened, as that may lie inside it.
    if (auto st = ensureFolder (outDir); ! st.ok())
        return st;

    BatchReport report;
    if (o.reportFile.isNotEmpty())
        if (auto st = report.open (resolvePath (o.reportFile)); ! st.ok())
            return st;

    // Taken now because items is moved into BatchRun further down.
    const auto total = items.size();
    const auto shardText = o.shardCount > 1 ? "shard " + juce::String (o.shardIndex) + "/" + juce::String (o.shardCount) + " of "
                                                  + juce::String ((juce::int64) numInputs) + " inputs: "
                                            : juce::String();
    // An empty shard is a success, as a few files over many shards leave some with none. Its
    // report, if asked for, exists and is empty.
    if (items.empty())
    {
        out << shardText << "no files in this shard" << std::endl;
        return Status::success();
    }

    removeStaleTemporaries (outDir, items);

    // From here on the first Ctrl-C lets the files in progress stop at their next chunk and
    // clean up after themselves, and the summary still appears.
    InterruptWindDown windDown;
    BatchConsole console (err, interactive && o.progress);
    BatchRun batch (o, std::move (items), outDir, console, report);
    batch.run (o.jobs > 0 ? o.jobs : availableCores());

    const auto& t = batch.result();
    out << shardText << describeSummary (t, total, batch.seconds()) << std::endl;

    // A signal outranks failed files, and failed files outrank damaged ones. The signal number is
    // part of the exit code: SIGINT, 2 on Linux, gives exitInterrupted + 2.
    if (const int sig = InterruptWindDown::signalReceived(); sig != 0)
        return Status::failure (exitInterrupted + sig, "stopped by " + signalName (sig)
                                                           + "; the finished files are kept, no partial one is left. "
                                                             "The same command with --skip-existing goes on from here");
    if (t.failed > 0)
        return Status::failure (exitSomeFailed, juce::String (t.failed) + " of " + juce::String ((juce::int64) total)
                                                    + " files failed (each is named above)");
    if (t.damaged > 0)
        return Status::failure (exitDamaged, juce::String (t.damaged) + " of " + juce::String ((juce::int64) total)
                                                 + " files were damaged; their outputs hold only the audio they really hold "
                                                   "(each is named above)");
    return Status::success();
}
} // namespace qv3cli
