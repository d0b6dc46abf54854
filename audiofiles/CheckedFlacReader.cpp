#include "audiofiles/CheckedFlacReader.h"

#include "audiofiles/FlacDecoderClient.h"

#include <array>
#include <limits>
#include <vector>

namespace qv3cli
{
namespace
{
class DecodingFlacReader final : public CheckedFlacReader,
                                 private FlacDecoderClient
{
public:
    DecodingFlacReader (juce::InputStream* in, AudioInput::Problems& p)
        : CheckedFlacReader (in), problems (p)
    {
        lengthInSamples = 0;
        decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr)
            return;
        FLAC__stream_decoder_set_md5_checking (decoder, true);
        if (! initFlacDecoder (*decoder, *this))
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

    ~DecodingFlacReader() override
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

    void finishReading() override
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

    FLAC__StreamDecoderWriteStatus useFrame (const FLAC__Frame& frame, const FLAC__int32* const buffer[]) override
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

    juce::InputStream& source() override { return *input; }

    void useMetadata (const FLAC__StreamMetadata& metadata) override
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

    void reportError (FLAC__StreamDecoderErrorStatus status) override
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
} // namespace

std::unique_ptr<CheckedFlacReader> CheckedFlacReader::open (juce::InputStream* source, AudioInput::Problems& problems)
{
    auto reader = std::make_unique<DecodingFlacReader> (source, problems);
    if (! reader->isOpen())
        return nullptr;
    return reader;
}
} // namespace qv3cli
