#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace qv3cli
{
// A WAV, AIFF or FLAC file opened for reading that tells what the file really holds, not what
// its header claims. Transfers and old drives cut files short and leave headers that promise
// more; a reader that pads the promise with silence renders audio that never existed and
// reports the damage as a clean result. Archives read thousands of files nobody has checked,
// so every problem found is kept as a line for the user.
//
// WAV and AIFF: the sample data that really follows the header is measured when the file is
// opened, and the reader is cut to it. FLAC: the stream is decoded with the decoder's own
// error reports; a frame that fails its check is replaced by silence of its length, a frame
// lost to a sync error leaves a gap that is filled with silence so that what follows keeps
// its time, and the end of the stream is where decoding really ends. Reading a FLAC stream
// from its start to its end in order also checks it against its MD5 signature, at no extra
// pass over the file.
//
// One thread reads an input at a time.
class AudioInput
{
public:
    ~AudioInput();

    // Opens a file by its extension, or else by its content; nullptr when no format reads it.
    static std::unique_ptr<AudioInput> open (const juce::File& file);

    // Opens a stream of a known format (the fuzzers read from memory); nullptr as above.
    static std::unique_ptr<AudioInput> open (std::unique_ptr<juce::InputStream> stream, juce::AudioFormat& format);

    juce::AudioFormatReader& getReader() noexcept { return *reader; }

    // Samples the header claims.
    juce::int64 getClaimedLength() const noexcept { return claimedLength; }

    // Where the audio is known to end: for WAV and AIFF from the start; for FLAC the claimed
    // length until decoding reaches the true end of the stream.
    juce::int64 getEndOfAudio() const noexcept;

    // How many of numSamples samples from position on the file really holds, as far as is known
    // after reading them.
    int available (juce::int64 position, int numSamples) const noexcept;

    // Every problem found so far, each once, in the order found.
    const juce::StringArray& getDamage() const noexcept;

    // Call when the render has read every sample from the first to the last in order: checks a
    // FLAC stream's MD5 signature against the audio decoded on the way.
    void finishReading();

    struct Problems; // what the readers report while they read

private:
    AudioInput();

    std::unique_ptr<Problems> problems;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 claimedLength = 0;

    JUCE_DECLARE_NON_COPYABLE (AudioInput)
};

// "1:02.35" (or "3:06:24.81" past an hour) for a time in seconds: the positions in damage
// reports.
juce::String formatTime (double seconds);
} // namespace qv3cli
