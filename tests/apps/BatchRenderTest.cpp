#include "apps/CliTestSupport.h"

#include <map>

// qv3 render over many files at once: each output is the very file a single render makes,
// and a bad file fails alone.
namespace
{
// Hiss at its own level, then a tone over it: every file learns a different profile, so a
// profile (or any other state) carried from one file to the next would change its output.
juce::AudioBuffer<float> take (int channels, double rate, double seconds, float hissRms, unsigned seed)
{
    auto b = clitest::noiseBuffer (channels, (int) (seconds * rate), hissRms, seed);
    for (int i = (int) (0.5 * rate); i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            b.addSample (ch, i, 0.25f * (float) std::sin (0.03 * (seed + 1) * i));
    return b;
}

class BatchRender : public clitest::ScratchFolder
{
protected:
    juce::String in (const juce::String& relativePath) { return path ("in/" + relativePath); }

    void writeTake (const juce::String& relativePath, int channels, double rate, double seconds, float hissRms,
                    unsigned seed, int bits)
    {
        ASSERT_TRUE (dir.getChildFile ("in/" + relativePath).getParentDirectory().createDirectory().wasOk());
        clitest::writeAudio (in (relativePath), take (channels, rate, seconds, hissRms, seed), rate, bits);
    }

    // Every file under a folder, hidden ones included, relative to it.
    juce::StringArray filesUnder (const juce::String& folder)
    {
        juce::StringArray names;
        const auto root = dir.getChildFile (folder);
        for (const auto& f : root.findChildFiles (juce::File::findFiles, true, "*"))
            names.add (f.getRelativePathFrom (root));
        names.sort (false);
        return names;
    }
};

struct BatchCase
{
    const char* name;
    juce::StringArray settings; // "@name" = a file in the scratch folder
    int jobs;
};

class BatchMatchesSingle : public BatchRender, public ::testing::WithParamInterface<BatchCase>
{
};
} // namespace

TEST_P (BatchMatchesSingle, EachOutputIsBitIdenticalToItsSingleRender)
{
    const auto& c = GetParam();
    // Layouts, rates, formats and depths mixed, in nested folders; the loud-noise file first.
    writeTake ("a.wav", 2, 48000.0, 1.2, 0.05f, 1, 24);
    writeTake ("sub/b.flac", 1, 44100.0, 1.0, 0.002f, 2, 16);
    writeTake ("sub/deeper/c.aiff", 2, 44100.0, 0.8, 0.01f, 3, 16);
    writeTake ("d.wav", 1, 96000.0, 0.7, 0.0005f, 4, 32);
    const juce::StringArray files { "a.wav", "d.wav", "sub/b.flac", "sub/deeper/c.aiff" };

    // A state with a learned profile, for the case that shares one.
    ASSERT_EQ (clitest::runQv3 ({ "render", in ("a.wav"), "-o", path ("state-source.wav"), "--learn-range", "0", "0.5",
                                  "--set", "nrEnabled=1", "--save-state", path ("s.qv3") }).exitCode, 0);

    juce::StringArray settings;
    for (const auto& s : c.settings)
        settings.add (s.startsWith ("@") ? path (s.substring (1)) : s);

    juce::StringArray batch { "render", path ("in"), "--out-dir", path ("out"), "--jobs", juce::String (c.jobs) };
    batch.addArray (settings);
    const auto run = clitest::runQv3 (batch);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_NE (run.out.find ("4 of 4 files rendered, 0 skipped, 0 failed"), std::string::npos) << run.out;
    EXPECT_EQ (filesUnder ("out"), files); // nothing else, no temporaries

    for (const auto& f : files)
    {
        juce::StringArray single { "render", in (f), "-o", path ("single" + f.fromLastOccurrenceOf (".", true, false)) };
        single.addArray (settings);
        const auto one = clitest::runQv3 (single);
        ASSERT_EQ (one.exitCode, 0) << one.err;
        EXPECT_TRUE (dir.getChildFile ("out/" + f).hasIdenticalContentTo (juce::File (single[3]))) << f;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Settings, BatchMatchesSingle,
    ::testing::Values (
        // Each file learns its own room tone from its own lead-in.
        BatchCase { "OwnLearnRangeOneJob", { "--learn-range", "0", "0.5", "--set", "nrEnabled=1", "resoEnabled=1", "resoAmount=0.8" }, 1 },
        BatchCase { "OwnLearnRangeThreeJobs", { "--learn-range", "0", "0.5", "--set", "nrEnabled=1", "resoEnabled=1", "resoAmount=0.8" }, 3 },
        // One learned profile for all (the state's rate is not the files' own: the profile is the same).
        BatchCase { "SharedStateTwoJobs", { "--state", "@s.qv3", "--set", "eq2En=1", "eq2Gain=4" }, 2 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// One thread, so the file after a learning pass cut short by silence gets the processor that
// pass left behind.
TEST_F (BatchRender, BadFilesFailAloneAndAreReported)
{
    writeTake ("good.wav", 2, 48000.0, 1.0, 0.01f, 1, 16);
    writeTake ("sub/good.flac", 1, 44100.0, 1.0, 0.01f, 2, 16);
    writeTake ("short.wav", 1, 44100.0, 0.3, 0.01f, 3, 16); // shorter than the learn range
    writeTake ("silent.wav", 1, 44100.0, 1.0, 0.0f, 4, 16); // nothing to learn from
    clitest::writeAudio (in ("three.wav"), clitest::noiseBuffer (3, 20000, 0.1f, 4), 44100.0, 16);
    dir.getChildFile ("in/corrupt.wav").replaceWithText ("RIFF but not really audio");

    const juce::StringArray settings { "--learn-range", "0", "0.5", "--set", "nrEnabled=1" };
    juce::StringArray batch { "render", path ("in"), "--out-dir", path ("out"), "--jobs", "1", "--report", path ("report.jsonl") };
    batch.addArray (settings);
    const auto run = clitest::runQv3 (batch);
    EXPECT_EQ (run.exitCode, qv3cli::exitSomeFailed) << run.err;
    EXPECT_EQ (filesUnder ("out"), juce::StringArray ({ "good.wav", "sub/good.flac" }));
    EXPECT_NE (run.out.find ("2 of 6 files rendered, 0 skipped, 4 failed"), std::string::npos) << run.out;

    // Each bad file named with its reason.
    for (const char* message : { "corrupt.wav: cannot read input", "three.wav: input", "has 3 channels",
                                 "short.wav: --learn-range 0 0.5 reaches past the end of the input (0.300 s)",
                                 "silent.wav: no learning pass can complete", "4 of 6 files failed" })
        EXPECT_NE (run.err.find (message), std::string::npos) << message << "\n" << run.err;

    // The good files are those a single render makes.
    for (const char* good : { "good.wav", "sub/good.flac" })
    {
        juce::StringArray single { "render", in (good), "-o", path ("single" + juce::String (good).fromLastOccurrenceOf (".", true, false)) };
        single.addArray (settings);
        ASSERT_EQ (clitest::runQv3 (single).exitCode, 0);
        EXPECT_TRUE (dir.getChildFile ("out/" + juce::String (good)).hasIdenticalContentTo (juce::File (single[3]))) << good;
    }

    // One JSON object a line per file.
    juce::StringArray lines;
    lines.addLines (dir.getChildFile ("report.jsonl").loadFileAsString().trim());
    ASSERT_EQ (lines.size(), 6) << lines.joinIntoString ("\n");
    std::map<juce::String, juce::var> byName;
    for (const auto& l : lines)
    {
        const auto entry = juce::JSON::parse (l);
        ASSERT_TRUE (entry.isObject()) << l;
        byName[juce::File (entry["input"].toString()).getFileName()] = entry;
    }
    ASSERT_EQ (byName.size(), 6u);

    for (const char* good : { "good.wav", "good.flac" })
    {
        const auto& e = byName[good];
        EXPECT_EQ (e["status"].toString(), "done");
        EXPECT_TRUE (e["error"].isVoid());
        EXPECT_NEAR ((double) e["duration"], 1.0, 1e-3);
        EXPECT_GT ((double) e["seconds"], 0.0);
        EXPECT_TRUE (juce::File (e["output"].toString()).existsAsFile());
        // The lead-in is noise only: what the render took out of it.
        EXPECT_GT ((double) e["noise_attenuation_db"], 6.0) << juce::JSON::toString (e, true);
    }
    for (const char* bad : { "short.wav", "silent.wav", "three.wav", "corrupt.wav" })
    {
        const auto& e = byName[bad];
        EXPECT_EQ (e["status"].toString(), "failed") << bad;
        EXPECT_TRUE (e["error"].toString().isNotEmpty()) << bad;
        EXPECT_TRUE (e["noise_attenuation_db"].isVoid()) << bad;
        EXPECT_FALSE (juce::File (e["output"].toString()).exists()) << bad;
    }
    EXPECT_NEAR ((double) byName["short.wav"]["duration"], 0.3, 1e-3);
    EXPECT_TRUE (byName["corrupt.wav"]["duration"].isVoid());
}
