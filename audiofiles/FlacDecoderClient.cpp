/*
 * Connects libFLAC's C callbacks to a C++ object: initFlacDecoder registers the free functions
 * below and hands over the client's address, which libFLAC gives back as the last argument of each
 * call. Requests for bytes, position and length are answered from the client's source stream,
 * while decoded frames, metadata and errors go on to its virtual methods.
 */
#include "audiofiles/FlacDecoderClient.h"

namespace qv3cli
{
namespace
{
// Valid only for a pointer that went in as a FlacDecoderClient*, as initFlacDecoder ensures: in a
// class with several bases that address can differ from the object's own.
FlacDecoderClient& client (void* p) { return *static_cast<FlacDecoderClient*> (p); }

FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte bytes[], size_t* size, void* p)
{
    if (*size == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    // The cap of 1 MiB keeps the size within the int that read takes; a shorter read is fine,
    // since *size reports what came.
    const int n = client (p).source().read (bytes, (int) juce::jmin (*size, (size_t) 1 << 20));
    *size = (size_t) juce::jmax (0, n);
    // A failed read (negative) counts as no bytes, so it too ends the stream.
    return n > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* p)
{
    return client (p).source().setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* p)
{
    *offset = (FLAC__uint64) client (p).source().getPosition();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* p)
{
    *length = (FLAC__uint64) juce::jmax ((juce::int64) 0, client (p).source().getTotalLength());
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* p) { return client (p).source().isExhausted(); }

FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* p)
{
    return client (p).useFrame (*frame, buffer);
}

void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* p)
{
    client (p).useMetadata (*metadata);
}

void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* p)
{
    client (p).reportError (status);
}
} // namespace

bool initFlacDecoder (FLAC__StreamDecoder& decoder, FlacDecoderClient& c)
{
    return FLAC__stream_decoder_init_stream (&decoder, readCallback, seekCallback, tellCallback, lengthCallback, eofCallback,
                                             writeCallback, metadataCallback, errorCallback, &c)
           == FLAC__STREAM_DECODER_INIT_STATUS_OK;
}
} // namespace qv3cli
