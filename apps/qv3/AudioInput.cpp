#include "qv3/AudioInput.h"

#include <FLAC/stream_decoder.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace qv3cli
{
struct AudioInput::Problems
{
    juce::StringArray lines;
    juce::int64 endOfAudio = 0;

    void add (const juce::String& line) { lines.addIfNotAlreadyThere (line); }
};

juce::String formatTime (double seconds)
{
    seconds = juce::jmax (0.0, seconds);
    const auto hundredths = (juce::int64) std::floor (seconds * 100.0 + 0.5);
    const auto hours = hundredths / 360000;
    const auto minutes = hundredths / 6000 % 60;
    const auto rest = hundredths % 6000;
    const auto text = juce::String (rest / 100).paddedLeft ('0', 2) + "." + juce::String (rest % 100).paddedLeft ('0', 2);
    if (hours > 0)
        return juce::String (hours) + ":" + juce::String (minutes).paddedLeft ('0', 2) + ":" + text;
    return juce::String (minutes) + ":" + text;
}

namespace
{
juce::String describeLength (juce::int64 samples, double sampleRate)
{
    return formatTime ((double) samples / sampleRate) + " (" + juce::String (samples) + " samples)";
}

//==============================================================================
// Remembers where the reader last read from. A WAV or AIFF reader reads sample s of the data
// at dataStart + s * bytesPerFrame, so asking it for sample 0 shows where the data starts
// without parsing the header a second time.
class ReadPositionProbe final : public juce::InputStream
{
public:
    explicit ReadPositionProbe (std::unique_ptr<juce::InputStream> s) : source (std::move (s)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 p) override { return source->setPosition (p); }

    int read (void* dest, int numBytes) override
    {
        lastReadStart = source->getPosition();
        return source->read (dest, numBytes);
    }

    juce::int64 lastReadStart = -1;

private:
    std::unique_ptr<juce::InputStream> source;
};

// Shortens chunk lengths that reach past the end of a WAV or AIFF file to what the file holds.
// The framework's readers allocate a metadata chunk's claimed length before reading it, so a
// damaged length field would make a file of a few kilobytes cost gigabytes. The sample data's
// own chunk is left as it claims: measureUncompressedLength deals with it.
class ChunkLengthGuard final : public juce::InputStream
{
public:
    ChunkLengthGuard (std::unique_ptr<juce::InputStream> s, AudioInput::Problems& problems) : source (std::move (s))
    {
        findOverlongChunks (problems);
        source->setPosition (0);
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 p) override { return source->setPosition (p); }

    int read (void* dest, int numBytes) override
    {
        const auto start = source->getPosition();
        const int got = source->read (dest, numBytes);
        for (const auto& patch : patches)
            for (int i = 0; i < patch.size; ++i)
                if (const auto at = patch.offset + i - start; at >= 0 && at < got)
                    static_cast<juce::uint8*> (dest)[at] = patch.bytes[i];
        return got;
    }

private:
    struct Patch
    {
        juce::int64 offset;
        juce::uint8 bytes[4];
        int size = 4;
    };

    void findOverlongChunks (AudioInput::Problems& problems)
    {
        char header[12] {};
        if (source->read (header, 12) != 12)
            return;
        const auto is = [&header] (int at, const char* id) { return std::memcmp (header + at, id, 4) == 0; };
        const bool riff = (is (0, "RIFF") || is (0, "RF64")) && is (8, "WAVE");
        const bool form = is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC"));
        if (! riff && ! form)
            return;

        const auto total = source->getTotalLength();
        juce::int64 pos = 12;
        for (int chunks = 0; chunks < maxChunks && pos + 8 <= total; ++chunks)
        {
            juce::uint8 head[8] {};
            if (! source->setPosition (pos) || source->read (head, 8) != 8)
                return;
            const juce::uint32 size = riff ? juce::ByteOrder::littleEndianInt (head + 4) : juce::ByteOrder::bigEndianInt (head + 4);
            const auto remaining = total - (pos + 8);
            const juce::String id (reinterpret_cast<const char*> (head), 4);
            auto length = (juce::int64) size;
            juce::uint8 channels[4] {};
            if (riff && id == "fmt " && size >= 4 && source->read (channels, 4) == 4)
                declaredChannels = juce::ByteOrder::littleEndianShort (channels + 2);
            if (length > remaining && id != "data" && id != "SSND" && id != "ds64")
            {
                length = remaining;
                Patch patch { pos + 4, {} };
                const auto value = (juce::uint32) remaining;
                for (int i = 0; i < 4; ++i)
                    patch.bytes[i] = (juce::uint8) (value >> (riff ? 8 * i : 24 - 8 * i));
                patches.push_back (patch);
                problems.add ("the '" + id.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ")
                              + "' chunk claims " + juce::String (size) + " bytes but the file ends after "
                              + juce::String (remaining) + "; only those were read");
            }
            // AIFF comment and marker chunks count their entries, and the framework's reader
            // makes several metadata entries for each one counted, whether the chunk holds it or
            // not: the count is cut to what the chunk's bytes can hold (8 bytes at least each).
            juce::uint8 count[2] {};
            if (form && (id == "COMT" || id == "MARK") && length >= 2 && source->setPosition (pos + 8)
                && source->read (count, 2) == 2)
            {
                const auto claimed = (juce::int64) juce::ByteOrder::bigEndianShort (count);
                const auto room = (length - 2) / 8;
                if (claimed > room)
                {
                    patches.push_back ({ pos + 8, { (juce::uint8) (room >> 8), (juce::uint8) room, 0, 0 }, 2 });
                    problems.add ("the '" + id + "' chunk counts " + juce::String (claimed) + " entries but holds room for "
                                  + juce::String (room) + "; only those were read");
                }
            }
            pos += 8 + length + (length & 1);
        }
    }

    static constexpr int maxChunks = 4096;

public:
    int declaredChannels = -1; // what a WAV file's format chunk says, read before the framework does

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<Patch> patches;
};

// The samples the data that follows the header can really hold; the claimed length when the
// reader cannot tell.
juce::int64 measureUncompressedLength (juce::AudioFormatReader& reader, ReadPositionProbe& probe)
{
    const auto claimed = reader.lengthInSamples;
    if (claimed <= 0)
        return claimed;

    int sample = 0;
    int* const dest[] = { &sample };
    probe.lastReadStart = -1;
    reader.read (dest, 1, 0, 1, false);
    const auto dataStart = probe.lastReadStart;
    if (dataStart < 0)
        return claimed;

    juce::int64 bytesPerFrame = (juce::int64) reader.numChannels * reader.bitsPerSample / 8;
    if (claimed >= 2)
    {
        probe.lastReadStart = -1;
        reader.read (dest, 1, 1, 1, false);
        if (probe.lastReadStart > dataStart)
            bytesPerFrame = probe.lastReadStart - dataStart;
    }
    if (bytesPerFrame <= 0)
        return claimed;

    const auto real = juce::jmax ((juce::int64) 0, probe.getTotalLength() - dataStart) / bytesPerFrame;
    return juce::jmin (claimed, real);
}

//==============================================================================
// FLAC through the decoder's own error reports. The framework's reader ignores them and pads
// a short stream with silence up to the length its header claims.
class CheckedFlacReader final : public juce::AudioFormatReader
{
public:
    CheckedFlacReader (juce::InputStream* in, AudioInput::Problems& p)
        : AudioFormatReader (in, "FLAC file"), problems (p)
    {
        lengthInSamples = 0;
        decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr)
            return;
        FLAC__stream_decoder_set_md5_checking (decoder, true);
        if (FLAC__stream_decoder_init_stream (decoder, readCallback, seekCallback, tellCallback, lengthCallback,
                                              eofCallback, writeCallback, metadataCallback, errorCallback, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return;
        FLAC__stream_decoder_process_until_end_of_metadata (decoder);
        open = hasStreamInfo && sampleRate > 0.0 && numChannels > 0;
        if (! open)
            return;

        if (lengthInSamples == 0)
        {
            // A stream written without knowing its length: count it, as a player would.
            countOnly = true;
            decodeUntil (std::numeric_limits<juce::int64>::max());
            countOnly = false;
            lengthInSamples = decodedEnd;
            rewind();
        }
        problems.endOfAudio = lengthInSamples;
    }

    ~CheckedFlacReader() override
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    bool isOpen() const noexcept { return open; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0 || ! open)
            return open;

        moveTo (startSampleInFile);
        decodeUntil (startSampleInFile + numSamples);

        const auto from = juce::jmax (startSampleInFile, bufferStart);
        const auto to = juce::jmin (startSampleInFile + numSamples, decodedEnd);
        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            auto* dest = destChannels[ch];
            if (dest == nullptr)
                continue;
            dest += startOffsetInDestBuffer;
            const auto& src = buffered[(size_t) juce::jmin (ch, (int) numChannels - 1)];
            if (to > from)
                std::copy (src.begin() + (from - bufferStart), src.begin() + (to - bufferStart),
                           dest + (from - startSampleInFile));
            std::fill (dest + juce::jmax ((juce::int64) 0, to - startSampleInFile), dest + numSamples, 0);
        }

        // Only what a later read in order still needs stays buffered.
        dropBefore (startSampleInFile + numSamples);
        return true;
    }

    void finishReading()
    {
        if (! open || ! inOrder)
            return;
        // The rest of the stream (normally nothing but its end) must pass the decoder for the
        // signature to cover every frame.
        clearBuffer (decodedEnd);
        countOnly = true;
        const auto claimed = lengthInSamples;
        decodeUntil (std::numeric_limits<juce::int64>::max());
        countOnly = false;
        if (decodedEnd > claimed)
            problems.add ("the FLAC stream holds " + describeLength (decodedEnd - claimed, sampleRate)
                          + " beyond the length its header claims; only the claimed "
                          + describeLength (claimed, sampleRate) + " were read");

        const bool checked = FLAC__stream_decoder_get_md5_checking (decoder) && hasSignature && decodedEnd >= claimed;
        const bool matches = FLAC__stream_decoder_finish (decoder);
        open = false;
        if (checked && ! matches)
            problems.add ("the decoded audio does not match the FLAC stream's MD5 signature");
    }

private:
    static constexpr int maxFlacChannels = 8;

    void rewind()
    {
        // Back to the start through a reset rather than a seek: a reset keeps the signature
        // check, which a seek switches off.
        FLAC__stream_decoder_reset (decoder);
        FLAC__stream_decoder_process_until_end_of_metadata (decoder);
        clearBuffer (0);
        ended = false;
        inOrder = true;
        syncLostAt = silentRunEnd = -1;
        crcFailed = false;
    }

    void moveTo (juce::int64 position)
    {
        if (position >= bufferStart && position <= decodedEnd + maxSkipWithoutSeek)
            return;
        if (position > 0 && seekTo (position))
            return;
        rewind();
        // Forward from the start, keeping nothing on the way: memory stays that of one read.
        while (! ended && decodedEnd < position)
        {
            decodeUntil (juce::jmin (position, decodedEnd + maxSkipWithoutSeek));
            dropBefore (position);
        }
    }

    bool seekTo (juce::int64 position)
    {
        if (position >= lengthInSamples || ended)
            return false;
        clearBuffer (position);
        seeking = true;
        const bool ok = FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) position) != 0;
        seeking = false;
        inOrder = false;
        if (! ok)
        {
            clearBuffer (0);
            return false;
        }
        return true;
    }

    void clearBuffer (juce::int64 position)
    {
        for (auto& b : buffered)
            b.clear();
        bufferStart = decodedEnd = position;
    }

    void dropBefore (juce::int64 position)
    {
        const auto n = (size_t) juce::jlimit ((juce::int64) 0, decodedEnd - bufferStart, position - bufferStart);
        if (n == 0)
            return;
        for (int ch = 0; ch < (int) numChannels; ++ch)
            buffered[(size_t) ch].erase (buffered[(size_t) ch].begin(), buffered[(size_t) ch].begin() + (ptrdiff_t) n);
        bufferStart += (juce::int64) n;
    }

    void decodeUntil (juce::int64 end)
    {
        while (! ended && decodedEnd < end)
        {
            const auto before = decodedEnd;
            const bool ok = FLAC__stream_decoder_process_single (decoder) != 0;
            const auto state = FLAC__stream_decoder_get_state (decoder);
            if (! ok || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED
                || state == FLAC__STREAM_DECODER_SEEK_ERROR || state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR)
                ended = true;
            stalled = decodedEnd == before ? stalled + 1 : 0;
            if (stalled > maxCallsWithoutAudio)
                ended = true;
        }
        if (ended)
        {
            // Bytes after the last frame that decode to nothing: a stream cut inside a frame
            // says so below; anything else is junk after the audio.
            if (! countOnly && syncLostAt >= 0 && silentRunEnd <= syncLostAt && decodedEnd >= lengthInSamples)
                problems.add ("the FLAC stream holds bytes that are no audio after "
                              + formatTime ((double) syncLostAt / sampleRate));
            closeDamagedRun();
        }
        if (ended && ! countOnly && decodedEnd < lengthInSamples && decodedEnd < problems.endOfAudio)
        {
            problems.endOfAudio = decodedEnd;
            problems.add ("the FLAC stream ends at " + describeLength (decodedEnd, sampleRate)
                          + " but its header claims " + describeLength (lengthInSamples, sampleRate)
                          + "; the output ends where the audio ends");
        }
    }

    void closeDamagedRun()
    {
        if (syncLostAt >= 0 && silentRunEnd > syncLostAt)
            problems.add ("FLAC frames lost at " + formatTime ((double) syncLostAt / sampleRate) + ": "
                          + describeLength (silentRunEnd - syncLostAt, sampleRate) + " replaced by silence");
        else if (syncLostAt >= 0 && silentRunEnd == syncLostAt && ! ended)
            problems.add ("the FLAC stream holds bytes that are no audio after " + formatTime ((double) syncLostAt / sampleRate)
                          + "; no audio was lost");
        syncLostAt = silentRunEnd = -1;
    }

    FLAC__StreamDecoderWriteStatus useFrame (const FLAC__Frame& frame, const FLAC__int32* const buffer[])
    {
        const auto size = (juce::int64) frame.header.blocksize;
        auto start = frame.header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                         ? (juce::int64) frame.header.number.sample_number
                         : (juce::int64) frame.header.number.frame_number * size;

        if (start != decodedEnd && ! seeking)
        {
            const auto gap = start - decodedEnd;
            // A frame lost to a sync error leaves a gap that the next frame's number shows. A
            // number no stream of the claimed length could carry is not trusted, so a broken
            // header can never make the reader invent long stretches of silence.
            if (gap > 0 && start + size <= juce::jmax (lengthInSamples, decodedEnd + size))
            {
                problems.add ("FLAC frames lost at " + formatTime ((double) decodedEnd / sampleRate) + ": "
                              + describeLength (gap, sampleRate) + " replaced by silence");
                append (nullptr, gap, 0);
            }
            else if (gap < 0 && start + size <= decodedEnd)
            {
                problems.add ("a FLAC frame at " + formatTime ((double) start / sampleRate)
                              + " repeats audio already read; it was left out");
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }
            else if (gap < 0)
            {
                append (buffer, start + size - decodedEnd, (int) (decodedEnd - start));
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }
            else
            {
                problems.add ("a FLAC frame after " + formatTime ((double) decodedEnd / sampleRate)
                              + " claims an impossible position; it was placed where the audio stood");
            }
        }

        if (crcFailed)
        {
            // The silence the decoder put in its place, already reported; a loss of sync that
            // came with it starts after it.
            crcFailed = false;
            if (syncLostAt >= 0 && syncLostAt <= start)
                syncLostAt = silentRunEnd = start + size;
        }
        else if (syncLostAt >= 0)
        {
            // The decoder stands in for frames it lost with silence of their length, so a run of
            // silent frames right after a loss of sync is what was lost. Anything else means the
            // bytes it skipped held no audio.
            bool silent = true;
            for (unsigned ch = 0; ch < frame.header.channels && silent; ++ch)
                for (juce::int64 i = 0; i < size && silent; ++i)
                    silent = buffer[ch][i] == 0;
            if (silent)
                silentRunEnd = start + size;
            else
                closeDamagedRun();
        }

        if ((int) frame.header.channels != (int) numChannels)
            problems.add ("a FLAC frame at " + formatTime ((double) decodedEnd / sampleRate) + " has "
                          + juce::String (frame.header.channels) + " channels where the stream has "
                          + juce::String (numChannels));
        append (buffer, size, 0, (int) frame.header.channels);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // Appends n samples from offset on of each channel; silence for a null buffer.
    void append (const FLAC__int32* const buffer[], juce::int64 n, int offset, int frameChannels = 0)
    {
        if (! countOnly)
        {
            const auto shift = (unsigned) (32 - juce::jlimit (1, 32, (int) bitsPerSample));
            for (int ch = 0; ch < (int) numChannels; ++ch)
            {
                auto& dest = buffered[(size_t) ch];
                if (buffer == nullptr || frameChannels <= 0)
                {
                    dest.insert (dest.end(), (size_t) n, 0);
                    continue;
                }
                const auto* src = buffer[juce::jmin (ch, frameChannels - 1)] + offset;
                for (juce::int64 i = 0; i < n; ++i)
                    dest.push_back ((int) ((juce::uint32) src[i] << shift)); // as the framework's readers scale
            }
        }
        else
        {
            bufferStart += n; // nothing kept
        }
        decodedEnd += n;
    }

    FLAC__StreamDecoderReadStatus readBytes (FLAC__byte bytes[], size_t* size)
    {
        if (*size == 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        const int n = input->read (bytes, (int) juce::jmin (*size, (size_t) 1 << 20));
        *size = (size_t) juce::jmax (0, n);
        return n > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    void useMetadata (const FLAC__StreamMetadata& metadata)
    {
        if (metadata.type != FLAC__METADATA_TYPE_STREAMINFO || hasStreamInfo)
            return;
        const auto& info = metadata.data.stream_info;
        hasStreamInfo = true;
        sampleRate = info.sample_rate;
        bitsPerSample = info.bits_per_sample;
        numChannels = juce::jmin ((unsigned) maxFlacChannels, info.channels);
        lengthInSamples = (juce::int64) info.total_samples;
        for (auto byte : info.md5sum)
            hasSignature = hasSignature || byte != 0;
    }

    void reportError (FLAC__StreamDecoderErrorStatus status)
    {
        if (seeking)
            return;
        const auto at = formatTime ((double) decodedEnd / juce::jmax (1.0, sampleRate));
        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
        {
            problems.add ("a FLAC frame at " + at + " fails its CRC check; it was replaced by silence of its length");
            closeDamagedRun();
            crcFailed = true;
        }
        else if (syncLostAt < 0)
        {
            // Lost sync, a bad frame header, a frame that cannot be parsed: what it cost shows
            // only with the frames that follow (see useFrame).
            syncLostAt = silentRunEnd = decodedEnd;
        }
    }

    static CheckedFlacReader& self (void* p) { return *static_cast<CheckedFlacReader*> (p); }

    static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte bytes[], size_t* size, void* p)
    {
        return self (p).readBytes (bytes, size);
    }

    static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* p)
    {
        return self (p).input->setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                 : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* p)
    {
        *offset = (FLAC__uint64) self (p).input->getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* p)
    {
        *length = (FLAC__uint64) juce::jmax ((juce::int64) 0, self (p).input->getTotalLength());
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* p) { return self (p).input->isExhausted(); }

    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* p)
    {
        return self (p).useFrame (*frame, buffer);
    }

    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* p)
    {
        self (p).useMetadata (*metadata);
    }

    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* p)
    {
        self (p).reportError (status);
    }

    // Reading ahead by decoding is cheaper than a seek for short skips, and keeps the
    // signature check.
    static constexpr juce::int64 maxSkipWithoutSeek = 1 << 16;
    // The decoder returns after each frame; calls that bring no audio (metadata, resyncing
    // through garbage) end at the stream's end, but never loop forever.
    static constexpr int maxCallsWithoutAudio = 1 << 16;

    AudioInput::Problems& problems;
    FLAC__StreamDecoder* decoder = nullptr;
    std::array<std::vector<int>, maxFlacChannels> buffered;
    juce::int64 bufferStart = 0, decodedEnd = 0;
    // Where the decoder lost sync, and the end of the silent frames it put in for what it lost,
    // until a frame with audio shows the whole cost.
    juce::int64 syncLostAt = -1, silentRunEnd = -1;
    bool crcFailed = false;
    int stalled = 0;
    bool open = false, hasStreamInfo = false, hasSignature = false;
    bool ended = false, inOrder = true, seeking = false, countOnly = false;
};

bool isFlac (const juce::AudioFormat& format) { return format.getFormatName() == "FLAC file"; }
} // namespace

//==============================================================================
AudioInput::AudioInput() : problems (std::make_unique<Problems>()) {}

AudioInput::~AudioInput() = default;

std::unique_ptr<AudioInput> AudioInput::open (std::unique_ptr<juce::InputStream> stream, juce::AudioFormat& format)
{
    std::unique_ptr<AudioInput> input (new AudioInput());
    auto& problems = *input->problems;

    if (isFlac (format))
    {
        auto flac = std::make_unique<CheckedFlacReader> (stream.release(), problems);
        if (! flac->isOpen())
            return nullptr;
        input->claimedLength = flac->lengthInSamples;
        // Decoding the first frame now tells a stream with no audio at all from one that can be read.
        int first = 0;
        int* const dest[] = { &first };
        flac->read (dest, 1, 0, 1, false);
        input->reader = std::move (flac);
        return input;
    }

    auto guard = std::make_unique<ChunkLengthGuard> (std::move (stream), problems);
    // The framework's WAV reader gives channels beyond 128 that no speaker position names
    // identifiers its own channel types cannot hold. No real file has that many.
    if (guard->declaredChannels > 128)
        return nullptr;
    auto* probe = new ReadPositionProbe (std::move (guard));
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (probe, true));
    if (reader == nullptr)
        return nullptr;

    // The framework's WAV and AIFF readers copy a frame at a time through a buffer of 5760
    // bytes and never finish a read whose frame is larger; sample sizes they have no
    // conversion for would read as garbage. No real file has either.
    const auto bits = reader->bitsPerSample;
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
        || (juce::int64) reader->numChannels * bits / 8 > 5760)
        return nullptr;

    input->claimedLength = reader->lengthInSamples;
    const auto real = reader->numChannels > 0 && reader->sampleRate > 0.0 ? measureUncompressedLength (*reader, *probe)
                                                                          : reader->lengthInSamples;
    problems.endOfAudio = real;
    if (real < reader->lengthInSamples)
    {
        problems.add ("the " + format.getFormatName().upToFirstOccurrenceOf (" ", false, false)
                      + " header claims " + describeLength (reader->lengthInSamples, reader->sampleRate)
                      + " but the file ends after " + describeLength (real, reader->sampleRate)
                      + "; the output ends where the audio ends");
        reader = std::make_unique<juce::AudioSubsectionReader> (reader.release(), 0, real, true);
    }
    input->reader = std::move (reader);
    return input;
}

std::unique_ptr<AudioInput> AudioInput::open (const juce::File& file)
{
    static juce::AudioFormatManager formats;
    static const bool registered = [] { formats.registerBasicFormats(); return true; }();
    juce::ignoreUnused (registered);

    // The format its extension names first, then every other one: a file named without (or
    // with a wrong) extension is still read by its content.
    juce::Array<juce::AudioFormat*> order;
    if (auto* byName = formats.findFormatForFileExtension (file.getFileExtension()))
        order.add (byName);
    for (auto* f : formats)
        order.addIfNotAlreadyThere (f);

    for (auto* format : order)
    {
        auto stream = std::make_unique<juce::FileInputStream> (file);
        if (! stream->openedOk())
            return nullptr;
        if (auto input = open (std::move (stream), *format))
            return input;
    }
    return nullptr;
}

juce::int64 AudioInput::getEndOfAudio() const noexcept { return juce::jmin (problems->endOfAudio, reader->lengthInSamples); }

int AudioInput::available (juce::int64 position, int numSamples) const noexcept
{
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, getEndOfAudio() - position);
}

const juce::StringArray& AudioInput::getDamage() const noexcept { return problems->lines; }

void AudioInput::finishReading()
{
    if (auto* flac = dynamic_cast<CheckedFlacReader*> (reader.get()))
        flac->finishReading();
}
} // namespace qv3cli
