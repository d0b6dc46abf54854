#include "apps/CliTestSupport.h"
#include "support/AudioSeeds.h"

#include <cmath>
#include <cstring>

// Files damaged the way transfers and old drives damage them: the output holds exactly the
// audio the file holds (nothing made up where the header promised more), every problem is
// named, and the exit status says that something was wrong.
namespace
{
constexpr int numSamples = 12000;

juce::MemoryBlock cut (const juce::MemoryBlock& b, size_t size) { return { b.getData(), juce::jmin (size, b.getSize()) }; }

size_t findChunk (const juce::MemoryBlock& b, const char* id)
{
    const auto* p = static_cast<const char*> (b.getData());
    for (size_t i = 12; i + 8 <= b.getSize(); ++i)
        if (std::memcmp (p + i, id, 4) == 0)
            return i;
    return 0;
}

juce::MemoryBlock withByte (juce::MemoryBlock b, size_t at, juce::uint8 value)
{
    static_cast<juce::uint8*> (b.getData())[at] = value;
    return b;
}

juce::MemoryBlock withLittleEndian32 (juce::MemoryBlock b, size_t at, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        b = withByte (b, at + (size_t) i, (juce::uint8) (value >> (8 * i)));
    return b;
}

// A FLAC stream's STREAMINFO follows "fLaC" and a 4-byte block header: its total sample count
// is the low 4 bits of byte 21 and bytes 22..25, its MD5 signature bytes 26..41.
juce::MemoryBlock withFlacTotal (juce::MemoryBlock b, juce::uint64 total)
{
    b = withByte (b, 21, (juce::uint8) ((static_cast<juce::uint8*> (b.getData())[21] & 0xf0) | ((total >> 32) & 0x0f)));
    for (int i = 0; i < 4; ++i)
        b = withByte (b, 22 + (size_t) i, (juce::uint8) (total >> (24 - 8 * i)));
    return b;
}

// A metadata chunk after the data whose length field claims 4 GB: the framework's reader
// would take the claim as the size of a buffer to allocate.
juce::MemoryBlock withOverlongChunk (juce::MemoryBlock b)
{
    const char chunk[] = { 'b', 'e', 'x', 't', '\xf0', '\xff', '\xff', '\xff' };
    b.append (chunk, sizeof (chunk));
    b.append (juce::MemoryBlock (16, true).getData(), 16);
    return withLittleEndian32 (b, 4, (juce::uint32) b.getSize() - 8);
}

juce::MemoryBlock without (const juce::MemoryBlock& b, size_t from, size_t to)
{
    juce::MemoryBlock r (b.getData(), from);
    r.append (static_cast<const char*> (b.getData()) + to, b.getSize() - to);
    return r;
}

juce::MemoryBlock zeroed (juce::MemoryBlock b, size_t from, size_t to)
{
    std::memset (static_cast<char*> (b.getData()) + from, 0, to - from);
    return b;
}

struct DamageCase
{
    const char* name;
    const char* extension;
    std::function<juce::MemoryBlock (const juce::MemoryBlock&)> damage;
    int exitCode;
    const char* warning;              // a fragment of the warning (or of the error, for a refusal)
    std::function<bool (int)> length; // the output's length in samples
};

const auto exactly = [] (int n) { return [n] (int length) { return length == n; }; };
const auto shorterThanClaimed = [] (int length) { return length > numSamples / 3 && length < numSamples; };

const std::vector<DamageCase>& damageCases()
{
    // Stereo 16-bit: 4 bytes a frame.
    static const std::vector<DamageCase> cases {
        { "intact wav", ".wav", [] (auto& b) { return b; }, 0, "", exactly (numSamples) },
        { "wav cut in the data", ".wav", [] (auto& b) { return cut (b, findChunk (b, "data") + 8 + 4 * 5000); }, 6,
          "header claims 0:00.25 (12000 samples) but the file ends after 0:00.10 (5000 samples)", exactly (5000) },
        { "wav cut mid-frame", ".wav", [] (auto& b) { return cut (b, findChunk (b, "data") + 8 + 4 * 5000 + 3); }, 6,
          "ends after 0:00.10 (5000 samples)", exactly (5000) },
        { "wav data size inflated", ".wav", [] (auto& b) { return withLittleEndian32 (b, findChunk (b, "data") + 4, 0x7ffffff0u); },
          6, "but the file ends after 0:00.25 (12000 samples)", exactly (numSamples) },
        { "wav chunk length past the end", ".wav", [] (auto& b) { return withOverlongChunk (b); }, 6,
          "the 'bext' chunk claims 4294967280 bytes but the file ends after 16; only those were read", exactly (numSamples) },
        { "wav cut in the header", ".wav", [] (auto& b) { return cut (b, 30); }, 3, "not a WAV, AIFF or FLAC file", exactly (-1) },
        { "wav with no data", ".wav", [] (auto& b) { return cut (b, findChunk (b, "data") + 8); }, 3, "holds no audio",
          exactly (-1) },
        { "aiff cut in the data", ".aiff", [] (auto& b) { return cut (b, b.getSize() - 4 * 7000); }, 6,
          "the AIFF header claims 0:00.25 (12000 samples) but the file ends after", exactly (5000) },
        { "intact flac", ".flac", [] (auto& b) { return b; }, 0, "", exactly (numSamples) },
        { "flac cut", ".flac", [] (auto& b) { return cut (b, b.getSize() * 55 / 100); }, 6,
          "the FLAC stream ends at", shorterThanClaimed },
        { "flac length inflated", ".flac", [] (auto& b) { return withFlacTotal (b, 2348906240ull); }, 6,
          "the FLAC stream ends at 0:00.25 (12000 samples) but its header claims", exactly (numSamples) },
        { "flac frames garbled", ".flac", [] (auto& b) { return zeroed (b, b.getSize() / 2, b.getSize() / 2 + 64); }, 6,
          "FLAC frames lost at 0:00.09: ", exactly (numSamples) },
        { "flac frame fails its check", ".flac", [] (auto& b) { return withByte (b, b.getSize() / 2, static_cast<const juce::uint8*> (b.getData())[b.getSize() / 2] ^ 0x01); },
          6, "fails its CRC check", exactly (numSamples) },
        { "flac frames lost", ".flac", [] (auto& b) { return without (b, b.getSize() * 4 / 10, b.getSize() * 6 / 10); }, 6,
          "replaced by silence", exactly (numSamples) },
        { "flac signature wrong", ".flac", [] (auto& b) { return withByte (b, 30, static_cast<const juce::uint8*> (b.getData())[30] ^ 0x5a); },
          6, "does not match the FLAC stream's MD5 signature", exactly (numSamples) },
        { "flac cut in the header", ".flac", [] (auto& b) { return cut (b, 20); }, 3, "not a WAV, AIFF or FLAC file", exactly (-1) },
    };
    return cases;
}

class DamagedFiles : public clitest::ScratchFolder
{
protected:
    juce::String writeCase (const DamageCase& c, const juce::String& folder = {})
    {
        const auto original = audioseeds::encode (c.extension, 16, 2, numSamples);
        const auto name = juce::String (c.name).replaceCharacter (' ', '-') + c.extension;
        auto file = dir.getChildFile (folder).getChildFile (name);
        file.getParentDirectory().createDirectory();
        const auto damaged = c.damage (original);
        EXPECT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));
        return file.getFullPathName();
    }
};
} // namespace

TEST_F (DamagedFiles, RenderOnlyTheAudioTheyHoldAndSaySo)
{
    // Every case holds the same 16-bit samples, so the intact file's output is what each
    // damaged one must match up to where its damage starts.
    clitest::LoadedAudio original;
    for (const auto& c : damageCases())
    {
        SCOPED_TRACE (c.name);
        const auto in = writeCase (c);
        const auto out = path (juce::String ("out") + c.extension);
        juce::File (out).deleteFile();
        const auto run = clitest::runQv3 ({ "render", in, "-o", out });

        EXPECT_EQ (run.exitCode, c.exitCode) << run.err;
        EXPECT_NE (run.err.find (c.warning), std::string::npos) << run.err;
        if (c.exitCode == 0)
        {
            EXPECT_EQ (run.err.find ("warning"), std::string::npos) << run.err;
        }
        if (c.exitCode == 6)
        {
            EXPECT_NE (run.err.find ("qv3: warning: " + in.toStdString() + ": "), std::string::npos) << run.err;
        }

        const auto rendered = clitest::readAudio (out);
        const int length = juce::File (out).existsAsFile() ? rendered.audio.getNumSamples() : -1;
        EXPECT_TRUE (c.length (length)) << "output length " << length;

        if (&c == &damageCases().front())
            original = rendered;

        // Nothing made up: up to where the damage starts, the output is the intact file's.
        const int intact = juce::jmin (length, 4000);
        for (int ch = 0; ch < 2 && intact > 0; ++ch)
            for (int i = 0; i < intact; i += 97)
                ASSERT_EQ (rendered.audio.getSample (ch, i), original.audio.getSample (ch, i)) << "sample " << i;
    }
}

TEST_F (DamagedFiles, FailOrWarnAloneInABatch)
{
    for (const auto& c : damageCases())
        writeCase (c, "in");
    const auto run = clitest::runQv3 ({ "render", path ("in"), "--out-dir", path ("out"), "--report", path ("report.jsonl") });

    // The files cut in their headers fail; the damaged ones render with warnings; the batch's
    // status is that of its worst file.
    EXPECT_EQ (run.exitCode, 5) << run.err;
    const int failed = 3, damaged = 11;
    EXPECT_NE (run.out.find ("13 of 16 files rendered, 0 skipped, 3 failed, 11 with warnings (11 damaged)"), std::string::npos)
        << run.out;

    juce::StringArray lines;
    lines.addLines (juce::File (path ("report.jsonl")).loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), (int) damageCases().size());
    int warned = 0, failures = 0;
    for (const auto& line : lines)
    {
        const auto record = juce::JSON::parse (line);
        const auto* warnings = record["warnings"].getArray();
        ASSERT_NE (warnings, nullptr) << line;
        warned += warnings->isEmpty() ? 0 : 1;
        failures += record["status"].toString() == "failed" ? 1 : 0;
        if (record["input"].toString().contains ("intact"))
        {
            EXPECT_TRUE (warnings->isEmpty()) << line;
        }
    }
    EXPECT_EQ (failures, failed);
    EXPECT_EQ (warned, damaged);

    // Only damage, no failure: the distinct status for "rendered, but look at these files".
    const auto damagedOnly = clitest::runQv3 ({ "render", path ("in/wav-cut-in-the-data.wav"), path ("in/intact-wav.wav"),
                                                "--out-dir", path ("out2") });
    EXPECT_EQ (damagedOnly.exitCode, 6) << damagedOnly.err;
}

// A float file can hold samples that are no numbers at all: they are silenced, counted and
// reported, and the output stays finite.
TEST_F (DamagedFiles, NonFiniteSamplesAreCountedAndSilenced)
{
    auto bytes = audioseeds::encode (".wav", 32, 2, numSamples);
    const auto data = findChunk (bytes, "data") + 8;
    bytes = withLittleEndian32 (bytes, data + 8 * 100, 0x7fc00000u);     // NaN, left channel
    bytes = withLittleEndian32 (bytes, data + 8 * 200 + 4, 0x7f800000u); // +infinity, right channel
    ASSERT_TRUE (dir.getChildFile ("nan.wav").replaceWithData (bytes.getData(), bytes.getSize()));

    const auto run = clitest::runQv3 ({ "render", path ("nan.wav"), "-o", path ("out.wav"), "--set", "nrEnabled=1" });
    EXPECT_EQ (run.exitCode, 6) << run.err;
    EXPECT_NE (run.err.find ("2 samples are NaN or infinite; they were rendered as silence"), std::string::npos) << run.err;
    const auto out = clitest::readAudio (path ("out.wav"));
    ASSERT_EQ (out.audio.getNumSamples(), numSamples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            ASSERT_TRUE (std::isfinite (out.audio.getSample (ch, i)));
}

// Finding a file's quiet passages reads what the file holds, not the hours its header claims.
TEST_F (DamagedFiles, LearnAutoReadsOnlyTheAudioThere)
{
    clitest::writeAudio (path ("noise.flac"), clitest::noiseBuffer (1, 3 * 48000, 0.05f, 11), 48000.0, 16);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (juce::File (path ("noise.flac")).loadFileAsData (bytes));
    bytes = withFlacTotal (bytes, 2348906240ull);
    ASSERT_TRUE (juce::File (path ("noise.flac")).replaceWithData (bytes.getData(), bytes.getSize()));

    const auto run = clitest::runQv3 ({ "render", path ("noise.flac"), "-o", path ("out.wav"), "--learn-auto",
                                        "--set", "nrEnabled=1" });
    EXPECT_EQ (run.exitCode, 6) << run.err;
    EXPECT_NE (run.out.find ("learned from"), std::string::npos) << run.out;
    EXPECT_EQ (clitest::readAudio (path ("out.wav")).audio.getNumSamples(), 3 * 48000);
}

// A damaged noise file teaches from the audio it really holds, and says so.
TEST_F (DamagedFiles, NoiseFileDamageIsReported)
{
    const auto noise = writeCase (damageCases()[1]); // wav cut in the data
    clitest::writeAudio (path ("in.wav"), clitest::noiseBuffer (2, 30000, 0.05f, 7), 48000.0, 16);
    const auto run = clitest::runQv3 ({ "render", path ("in.wav"), "-o", path ("out.wav"), "--learn", noise,
                                        "--set", "nrEnabled=1" });
    EXPECT_EQ (run.exitCode, 6) << run.err;
    EXPECT_NE (run.err.find ("noise file '" + noise.toStdString() + "': the WAV header claims"), std::string::npos) << run.err;
}
