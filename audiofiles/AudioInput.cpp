#include "audiofiles/AudioInput.h"

#include "audiofiles/CheckedFlacReader.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace qv3cli
{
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

juce::String describeLength (juce::int64 samples, double sampleRate)
{
    return formatTime ((double) samples / sampleRate) + " (" + juce::String (samples) + " samples)";
}

namespace
{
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
        auto flac = CheckedFlacReader::open (stream.release(), problems);
        if (flac == nullptr)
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
