/*
 * Replays the in-memory seeds first and then the files of the regression directory through one
 * entry point, with both loops adding to a single tally that the last check reads.
 */
#include "support/AudioFuzzTarget.h"
#include "support/AudioSeeds.h"

#include <gtest/gtest.h>

// Every seed and every input that once failed the audio fuzzer goes through the fuzzer's own
// body again.
TEST (AudioFuzzCorpus, ReplaysCleanly)
{
    int replayed = 0;
    for (const auto& seed : audioseeds::make())
    {
        EXPECT_EQ (audiofuzz::openAndRead (static_cast<const std::uint8_t*> (seed.bytes.getData()), seed.bytes.getSize()), "")
            << seed.name;
        ++replayed;
    }
    const juce::File regressions (juce::File (QV3_TEST_DATA_DIR).getChildFile ("fuzz-regressions/audio"));
    for (const auto& f : regressions.findChildFiles (juce::File::findFiles, false))
    {
        if (f.hasFileExtension ("md"))
            continue;
        juce::MemoryBlock bytes;
        // Stops the test here, since an unread file would leave nothing meaningful to replay.
        ASSERT_TRUE (f.loadFileAsData (bytes));
        EXPECT_EQ (audiofuzz::openAndRead (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize()), "")
            << f.getFileName();
        ++replayed;
    }
    // Keeps loops that found too little from passing unnoticed.
    EXPECT_GE (replayed, 16);
}
