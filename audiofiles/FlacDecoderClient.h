#pragma once

#include <FLAC/stream_decoder.h>
#include <juce_core/juce_core.h>

namespace qv3cli
{
// What a libFLAC stream decoder needs and hands on while it decodes: the bytes, read from a
// juce::InputStream, and the frames, the metadata and every error it meets.
class FlacDecoderClient
{
public:
    virtual ~FlacDecoderClient() = default;

    virtual juce::InputStream& source() = 0;
    virtual FLAC__StreamDecoderWriteStatus useFrame (const FLAC__Frame& frame, const FLAC__int32* const buffer[]) = 0;
    virtual void useMetadata (const FLAC__StreamMetadata& metadata) = 0;
    virtual void reportError (FLAC__StreamDecoderErrorStatus status) = 0;
};

// Starts the decoder on the client's stream (the client must outlive the decoder's use).
bool initFlacDecoder (FLAC__StreamDecoder& decoder, FlacDecoderClient& client);
} // namespace qv3cli
