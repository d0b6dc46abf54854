/*
 * Feeds saved plug-in states, whole and damaged, to one shared restore-and-process body and checks
 * the text it returns. The first test reads its inputs from disk and can rewrite the seed files
 * just before it lists them. The second cuts or alters bytes of a checked-in state in memory, and
 * adds one state built from scratch.
 */
#include <gtest/gtest.h>

#include "support/StateFuzzTarget.h"
#include "support/StateHelpers.h"
#include "support/ProcessorRunner.h"

#include <cstdlib>

// Replays the fuzzer's seed corpus (real states) and a table of damaged states through the
// fuzzer's own body: nothing may crash, and the instance must keep producing finite audio.
namespace
{
const juce::File dataDir() { return juce::File (QV3_TEST_DATA_DIR); }
const juce::File seedDir() { return dataDir().getChildFile ("state-seeds"); }

std::string run (const juce::MemoryBlock& b)
{
    return statefuzz::restoreAndRun (static_cast<const std::uint8_t*> (b.getData()), b.getSize());
}

// Takes the block by value, so the caller's copy stays intact for the next row. The modulo keeps
// the index inside the block, which must not be empty. XOR with a non-zero mask always changes the
// byte.
juce::MemoryBlock flipped (juce::MemoryBlock b, size_t at)
{
    static_cast<juce::uint8*> (b.getData())[at % b.getSize()] ^= 0x5a;
    return b;
}

juce::MemoryBlock nested (int depth)
{
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters stateVersion=\"1\">";
    // These elements are never closed, so a parser has to go down through all of them before it
    // meets a tag that does not match.
    for (int i = 0; i < depth; ++i)
        text << "<a>";
    text << "</Parameters>";
    const auto s = text.toString().toStdString();

    juce::MemoryBlock b;
    juce::MemoryOutputStream out (b, false);
    out.writeInt (0x21324356);
    // The length counts the text alone, without the zero byte written after it. With the integer
    // before it, this makes an 8-byte header.
    out.writeInt ((int) s.size());
    out.write (s.data(), s.size());
    out.writeByte (0);
    return b;
}

// Writes the seed corpus again (QV3_WRITE_STATE_SEEDS=1): states as this version saves them.
void writeSeeds()
{
    namespace id = ParameterIDs;
    seedDir().createDirectory();

    BrevaneAudioProcessor fresh;
    const auto freshState = teststate::save (fresh);
    seedDir().getChildFile ("fresh.bin").replaceWithData (freshState.getData(), freshState.getSize());

    BrevaneAudioProcessor busy;
    testrun::setParameter (busy, id::nrEnabled, 1.0f);
    testrun::setParameter (busy, id::eq2En, 1.0f);
    testrun::setParameter (busy, id::eq2Gain, 9.0f);
    testrun::setParameter (busy, id::resoEnabled, 1.0f);
    teststate::giveProfiles (busy, teststate::makeProfile (0.05f), teststate::makeProfile (0.02f));
    const auto busyState = teststate::save (busy);
    seedDir().getChildFile ("profiles-ready.bin").replaceWithData (busyState.getData(), busyState.getSize());

    // Derived from the busy state, so the two seeds share their parameter values and differ in the
    // removed version and profiles.
    const auto old = teststate::edited (busyState, [] (juce::XmlElement& x) {
        x.removeAttribute ("stateVersion");
        x.deleteAllChildElementsWithTagName ("NoiseProfileL");
        x.deleteAllChildElementsWithTagName ("NoiseProfileR");
    });
    seedDir().getChildFile ("no-version-no-profiles.bin").replaceWithData (old.getData(), old.getSize());
}
} // namespace

TEST (StateFuzzReplay, SeedAndRegressionCorpusRestoreToFiniteAudio)
{
    if (std::getenv ("QV3_WRITE_STATE_SEEDS") != nullptr)
        writeSeeds();

    auto seeds = seedDir().findChildFiles (juce::File::findFiles, false, "*.bin");
    // Checked before the regression files are added, so they cannot make up for missing seeds, and
    // an empty folder cannot pass by looping over nothing.
    ASSERT_GE (seeds.size(), 3);
    // Every input that once failed the fuzzer (tools/fuzz.sh) stays mended.
    for (const auto& f : dataDir().getChildFile ("fuzz-regressions/state").findChildFiles (juce::File::findFiles, false))
        if (! f.hasFileExtension ("md"))
            seeds.add (f);
    for (const auto& f : seeds)
    {
        juce::MemoryBlock b;
        ASSERT_TRUE (f.loadFileAsData (b));
        EXPECT_EQ (run (b), "") << f.getFileName();
    }
}

TEST (StateFuzzReplay, DamagedStatesNeitherCrashNorPoisonTheAudio)
{
    juce::MemoryBlock golden;
    ASSERT_TRUE (dataDir().getChildFile ("state-v1.0.0.bin").loadFileAsData (golden));

    // The offsets count back from the end by up to 3000 bytes, so the golden file must be longer
    // than that or the unsigned subtraction wraps. Nine bytes are the 8-byte header plus one, and
    // offset 5 is the second byte of the length at 4 to 7.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> rows {
        { "one byte", juce::MemoryBlock (golden.getData(), 1) },
        { "header and one byte", juce::MemoryBlock (golden.getData(), 9) },
        { "cut inside the parameters", juce::MemoryBlock (golden.getData(), 600) },
        { "cut inside a profile", juce::MemoryBlock (golden.getData(), golden.getSize() - 3000) },
        { "length field flipped", flipped (golden, 5) },
        { "byte flipped in the declaration", flipped (golden, 20) },
        { "byte flipped in a profile", flipped (golden, golden.getSize() - 2000) },
        { "deeply nested elements", nested (200000) },
    };
    // A mismatch is reported under its row's label and the loop goes on, but a crash ends the test
    // program before the later rows run.
    for (const auto& [name, block] : rows)
        EXPECT_EQ (run (block), "") << name;
}
