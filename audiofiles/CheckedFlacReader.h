#pragma once

#include "audiofiles/AudioInputProblems.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace qv3cli
{
// FLAC through the decoder's own error reports. The framework's reader ignores them and pads
// a short stream with silence up to the length its header claims. This one replaces a frame
// that fails its CRC check with silence of its length, fills the gap of frames lost to a sync
// error so that what follows keeps its time, ends where decoding really ends, and reports each
// of these to the input's problems.
class CheckedFlacReader : public juce::AudioFormatReader
{
public:
    // Reads the stream's metadata (a stream written without its length is counted first);
    // nullptr when it holds no usable stream information. The reader owns the stream.
    static std::unique_ptr<CheckedFlacReader> open (juce::InputStream* source, AudioInput::Problems& problems);

    // After a read of every sample from the first to the last in order: passes the rest of the
    // stream through the decoder and checks the audio against the stream's MD5 signature.
    virtual void finishReading() = 0;

protected:
    explicit CheckedFlacReader (juce::InputStream* source) : juce::AudioFormatReader (source, "FLAC file") {}
};
} // namespace qv3cli
