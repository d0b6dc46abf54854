/*
 * Picks an output format, checks the output path and writes audio so that the target name only
 * ever receives a finished file. Data goes to a hidden temporary held by a PendingFile;
 * createWriter opens a writer on it, the writer is destroyed to complete the file, and commit then
 * renames it over the target. Paths of pending temporaries also stand in a fixed table shared with
 * the signal handler, which deletes them when the program is interrupted.
 */
#include "audiofiles/OutputFiles.h"

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace qv3cli
{
// The output's extension decides the format; an unknown one falls back to the input's format,
// matched by name, and then to the default.
OutputFormat chooseOutputFormat (const juce::File& output, const juce::AudioFormatReader& input, int requestedBits)
{
    OutputFormat result;
    result.format = audioFormats().findFormatForFileExtension (output.getFileExtension());
    if (result.format == nullptr)
        for (auto* f : audioFormats())
            if (f->getFormatName() == input.getFormatName())
                result.format = f;
    if (result.format == nullptr)
        result.format = audioFormats().getDefaultFormat();

    const int wanted = requestedBits > 0 ? requestedBits : (int) input.bitsPerSample;
    const auto depths = result.format->getPossibleBitDepths();
    // With depths 8, 16 and 24 and 12 wanted, the search starts at 24, moves to 8 (4 away), then
    // to 16, equally near but larger. With 32 wanted it stays at 24 and the note says so.
    int best = depths.isEmpty() ? 16 : depths.getLast();
    // Nearest supported depth, preferring the larger one on a tie (never lose resolution).
    for (int d : depths)
        if (std::abs (d - wanted) < std::abs (best - wanted) || (std::abs (d - wanted) == std::abs (best - wanted) && d > best))
            best = d;
    result.bitsPerSample = best;
    if (best != wanted)
        result.note = result.format->getFormatName() + " has no " + juce::String (wanted) + "-bit samples; writing "
                      + juce::String (best) + "-bit";
    return result;
}

// An existing ordinary file passes, since commit replaces it. A missing folder is an error here,
// not created.
Status checkOutputPath (const juce::File& output, const juce::Array<juce::File>& inputs, const juce::String& role)
{
    const auto name = role + " '" + output.getFullPathName() + "'";
    for (const auto& in : inputs)
        if (isSameFile (output, in))
            return Status::failure (exitOutput, name + " is the same file as an input; choose another name");
    if (output.isDirectory())
        return Status::failure (exitOutput, "cannot write " + name + ": it is a folder");
    if (! output.getParentDirectory().isDirectory())
        return Status::failure (exitOutput, "cannot write " + name + ": the folder does not exist");
    return Status::success();
}

//==============================================================================
namespace
{
// Paths of pending temporary files, readable from a signal handler (fixed storage only).
constexpr int maxPending = maxPendingFiles;
// A slot goes from free to claimed to pending and back to free; its path may be read only while it
// is pending.
enum SlotState
{
    slotFree,
    slotClaimed, // being filled in; the handler leaves it alone
    slotPending,
};
std::array<char[PATH_MAX], maxPending> pendingPaths {};
std::array<std::atomic<int>, maxPending> pendingState {};

// The number of living InterruptWindDown objects, and the first signal taken while there was one
// (0 for none).
std::atomic<int> windDowns { 0 };
std::atomic<int> interruptSignal { 0 };

void onInterrupt (int sig)
{
    // A batch winds itself down at the first signal: it stops its files at the next chunk
    // and removes their temporaries as it goes. Any other program, or a second signal,
    // stops at once.
    int none = 0;
    // The exchange succeeds only while no signal is stored: a first SIGINT is stored and returns
    // here, a second finds it there and goes on to the cleanup.
    if (windDowns.load() > 0 && interruptSignal.compare_exchange_strong (none, sig))
        return;

    for (int i = 0; i < maxPending; ++i)
        if (pendingState[(size_t) i].load() == slotPending)
            ::unlink (pendingPaths[(size_t) i]);
    // Raising the signal again under its default action ends the process by that signal, so its
    // parent can tell it was interrupted.
    std::signal (sig, SIG_DFL);
    std::raise (sig);
}

// Returns -1 when the path is too long or the table is full; the file can still be written, but an
// interrupt will not remove it.
int registerPending (const juce::File& f)
{
    const auto path = f.getFullPathName();
    // The byte count leaves out the terminating null, so a path of exactly PATH_MAX bytes would
    // not fit.
    if (path.getNumBytesAsUTF8() >= PATH_MAX)
        return -1;
    for (int i = 0; i < maxPending; ++i)
    {
        int expected = slotFree;
        // Claiming by exchange keeps two threads from taking the same slot.
        if (pendingState[(size_t) i].compare_exchange_strong (expected, slotClaimed))
        {
            std::strcpy (pendingPaths[(size_t) i], path.toRawUTF8());
            // Set only after the copy, so the handler cannot unlink a half-written path.
            pendingState[(size_t) i].store (slotPending);
            return i;
        }
    }
    return -1;
}

void unregisterPending (int slot)
{
    if (slot >= 0)
        pendingState[(size_t) slot].store (slotFree);
}
} // namespace

void installInterruptCleanup()
{
    for (int sig : { SIGINT, SIGTERM, SIGHUP })
        std::signal (sig, onInterrupt);
}

// A count rather than a flag: with overlapping objects, winding down stays in force until the last
// is gone.
InterruptWindDown::InterruptWindDown() { ++windDowns; }

InterruptWindDown::~InterruptWindDown() { --windDowns; }

int InterruptWindDown::signalReceived() noexcept { return interruptSignal.load(); }

PendingFile::PendingFile (const juce::File& t)
    : target (t),
      temporary (t, juce::TemporaryFile::useHiddenFile)
{
    // Registered before createWriter opens the file, so there is no moment when it exists
    // unlisted.
    slot = registerPending (temporary.getFile());
}

PendingFile::~PendingFile()
{
    // Deleted before the slot is given up, so an interrupt in between still finds it.
    temporary.deleteTemporaryFile();
    unregisterPending (slot);
}

// ".song_temp1a2b.wav" gives "song.wav" in the same folder; a name that does not fit the pattern
// gives an empty File. The last "_temp" counts, so a stem may contain one itself.
juce::File targetOfTemporary (const juce::File& f)
{
    // juce::TemporaryFile names it ".STEM_tempHEX.EXT" (with a digit after HEX on a clash).
    const auto name = f.getFileNameWithoutExtension();
    const int mark = name.lastIndexOf ("_temp");
    if (! name.startsWithChar ('.') || mark < 1)
        return {};
    const auto tail = name.substring (mark + 5);
    if (tail.isEmpty() || ! tail.containsOnly ("0123456789abcdef"))
        return {};
    return f.getSiblingFile (name.substring (1, mark) + f.getFileExtension());
}

// Destroy the writer first, or the renamed file may lack its last data. After a failure the slot
// is kept and the destructor deletes the temporary.
Status PendingFile::commit()
{
    if (! temporary.overwriteTargetFileWithTemporary())
        return Status::failure (exitOutput, "cannot write '" + target.getFullPathName() + "': renaming the finished file failed");
    unregisterPending (slot);
    // Keeps the destructor from freeing a slot that another file may have claimed since.
    slot = -1;
    return Status::success();
}

Status createWriter (const PendingFile& file, const OutputFormat& format, double sampleRate, int numChannels,
                     std::unique_ptr<juce::AudioFormatWriter>& writer)
{
    const auto name = "output '" + file.getTarget().getFullPathName() + "'";
    auto stream = std::make_unique<juce::FileOutputStream> (file.getTemporaryFile());
    if (stream->failedToOpen())
        return Status::failure (exitOutput, "cannot write " + name + ": " + stream->getStatus().getErrorMessage());

    // FLAC's quality options are its compression levels; 5 is the encoder's usual default.
    const int quality = format.format->getQualityOptions().size() > 5 ? 5 : 0;
    // The stream stays with its unique_ptr until a writer exists, so a refused format still closes
    // it.
    writer.reset (format.format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                                  format.bitsPerSample, {}, quality));
    if (writer == nullptr)
        return Status::failure (exitOutput, "cannot write " + name + " as " + format.format->getFormatName() + " at "
                                                + juce::String (format.bitsPerSample) + " bits and "
                                                + juce::String (sampleRate, 0) + " Hz");
    stream.release(); // now owned by the writer
    return Status::success();
}

Status writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    // Declared before the writer, so on an early return the writer closes the file before the
    // temporary is deleted.
    PendingFile pending (file);
    OutputFormat format;
    format.format = audioFormats().findFormatForFileExtension (".wav");
    format.bitsPerSample = bitsPerSample;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (auto st = createWriter (pending, format, sampleRate, audio.getNumChannels(), writer); ! st.ok())
        return st;
    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return Status::failure (exitOutput, "cannot write '" + file.getFullPathName() + "' (disk full?)");
    // Destroying the writer completes the header and closes the file, which must precede the
    // rename.
    writer.reset();
    return pending.commit();
}
} // namespace qv3cli
