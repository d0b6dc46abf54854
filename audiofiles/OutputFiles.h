#pragma once

#include "audiofiles/AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace qv3cli
{
// Pending files (below) that can exist at once and that an interrupt still removes: one for
// each render thread of a batch and a few for a single render's outputs.
constexpr int maxPendingFiles = 260;

// The format and bit depth an output gets: the output's extension names the format (any
// other extension keeps the input's); the bit depth is the requested one or the input's,
// moved to the nearest one the format can write (a note explains any change).
struct OutputFormat
{
    juce::AudioFormat* format = nullptr;
    int bitsPerSample = 16;
    juce::String note;
};
OutputFormat chooseOutputFormat (const juce::File& output, const juce::AudioFormatReader& input, int requestedBits);

// Refuses an output path that is one of the inputs, a folder, or in a missing folder.
Status checkOutputPath (const juce::File& output, const juce::Array<juce::File>& inputs, const juce::String& role);

// A file written under a hidden temporary name in the target's folder and renamed over the
// target only by commit(). Until then the target is untouched; a pending file that is
// destroyed, or the program being interrupted (see installInterruptCleanup), removes it.
class PendingFile
{
public:
    explicit PendingFile (const juce::File& target);
    ~PendingFile();

    const juce::File& getTemporaryFile() const noexcept { return temporary.getFile(); }
    const juce::File& getTarget() const noexcept { return target; }

    Status commit();

private:
    juce::File target;
    juce::TemporaryFile temporary;
    int slot = -1;

    JUCE_DECLARE_NON_COPYABLE (PendingFile)
};

// The target a pending file's temporary was named after, when f is such a temporary (one
// that a killed run left behind, say); otherwise a default File.
juce::File targetOfTemporary (const juce::File& f);

// Removes pending temporary files when the program is stopped by SIGINT, SIGTERM or SIGHUP.
void installInterruptCleanup();

// While one exists, the first of those signals only raises a flag (signalReceived() names the
// signal), so that the work can stop cleanly at its own pace; a second one stops at once.
// Without installInterruptCleanup (in tests) no signal is caught and the flag stays 0.
class InterruptWindDown
{
public:
    InterruptWindDown();
    ~InterruptWindDown();

    static int signalReceived() noexcept;

    JUCE_DECLARE_NON_COPYABLE (InterruptWindDown)
};

// Opens a writer on the pending file's temporary file.
Status createWriter (const PendingFile& file, const OutputFormat& format, double sampleRate, int numChannels,
                     std::unique_ptr<juce::AudioFormatWriter>& writer);

// Writes a whole buffer as a WAV file of the given bit depth through a pending file.
Status writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample);
} // namespace qv3cli
