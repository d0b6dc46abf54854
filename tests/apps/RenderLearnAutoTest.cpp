/*
 * Checks learning from a file's own pauses, from the option rules to a batch run and its report.
 * The shared fixture mixes one voice with a chosen noise and writes the result as the input. The
 * parameterised group first has the command itself write two state files, one with a learned
 * profile and one with settings alone, then tries them and the other learning options together
 * with --learn-auto. The other tests render one file and then a folder, and read back the console
 * text, the outputs and the JSON lines.
 */
#include "apps/CliTestSupport.h"
#include "support/LearnAutoSupport.h"

#include <map>

// 'qv3 render --learn-auto': every file learns its noise from its own pauses.
namespace
{
using learnauto::rate;

class RenderLearnAuto : public clitest::ScratchFolder
{
protected:
    // A voice that starts at once, over a noise of the given kind at 10 dB SNR.
    void writeSpeech (const juce::String& name, learnauto::AnyNoise kind, unsigned seed)
    {
        // The noise is made as long as the voice, so it also fills the pauses, which are what the
        // command has to learn from.
        const auto noise = learnauto::makeNoise (kind, voice().voice.getNumSamples(), -45.0f, seed);
        clitest::writeAudio (path (name), learnauto::mixAt (voice(), noise, 10.0), rate, 24);
    }

    // Built on first use and then shared by the tests of this process, hence const. Its 8 seconds
    // are the upper limit for the passages checked in the batch test.
    static const qv3cli::DemoMaterial& voice()
    {
        static const auto v = learnauto::pausedVoice (8.0);
        return v;
    }
};

struct Combination
{
    const char* name;
    juce::StringArray args; // "@name" = a file in the scratch folder
    int exitCode;
    const char* message;
};

// Adds the parameter here, so the plain TEST_F tests can use the base fixture without one.
class LearnAutoCombinations : public RenderLearnAuto, public ::testing::WithParamInterface<Combination>
{
};
} // namespace

TEST_P (LearnAutoCombinations, OnlyOneWayToLearn)
{
    writeSpeech ("in.wav", qv3cli::NoiseKind::white, 1);
    clitest::writeAudio (path ("noise.wav"), clitest::noiseBuffer (1, (int) rate, 0.001f, 2), rate, 24);
    // Learning from a range puts a noise profile into the saved state. Asserted, because without
    // profile.qv3 a row would fail for the wrong reason.
    ASSERT_EQ (clitest::runQv3 ({ "render", path ("in.wav"), "-o", path ("a.wav"), "--learn-range", "0", "0.2",
                                  "--save-state", path ("profile.qv3") }).exitCode, 0);
    // Nothing is learned in this run, so its state holds settings but no profile.
    ASSERT_EQ (clitest::runQv3 ({ "render", path ("in.wav"), "-o", path ("b.wav"), "--set", "outputGain=3",
                                  "--save-state", path ("settings.qv3") }).exitCode, 0);

    juce::StringArray args { "render", path ("in.wav") };
    for (const auto& a : GetParam().args)
        args.add (a.startsWith ("@") ? path (a.substring (1)) : a);
    // The batch row brings its own destination folder; the other rows get a single output file.
    if (! args.contains ("--out-dir"))
        args.addArray ({ "-o", path ("out.wav") });
    const auto run = clitest::runQv3 (args);
    EXPECT_EQ (run.exitCode, GetParam().exitCode) << run.err;
    EXPECT_NE (run.err.find (GetParam().message), std::string::npos) << run.err;
}

// WithLearnRange puts --learn-auto last and WithLearn puts it first, so the clash must be found in
// either order.
INSTANTIATE_TEST_SUITE_P (
    Options, LearnAutoCombinations,
    ::testing::Values (
        Combination { "WithLearn", { "--learn-auto", "--learn", "@noise.wav" }, qv3cli::exitUsage, "cannot be combined with --learn" },
        Combination { "WithLearnRange", { "--learn-range", "0", "1", "--learn-auto" }, qv3cli::exitUsage,
                      "cannot be combined with --learn-range" },
        Combination { "WithStateProfile", { "--learn-auto", "--state", "@profile.qv3" }, qv3cli::exitUsage,
                      "holds a learned noise profile" },
        Combination { "WithStateProfileInBatch", { "--learn-auto", "--state", "@profile.qv3", "--out-dir", "@out" },
                      qv3cli::exitUsage, "holds a learned noise profile" },
        // A state of settings alone is fine: the file's own noise is learned on top of it.
        Combination { "WithStateSettings", { "--learn-auto", "--state", "@settings.qv3" }, qv3cli::exitOk, "" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// For a single file the passages are announced on standard output; the batch test looks for them
// on the error stream. The second fragment stops after "0:0", which leaves the exact start time
// open.
TEST_F (RenderLearnAuto, SingleFileSaysWhatItLearnedFrom)
{
    writeSpeech ("in.wav", qv3cli::NoiseKind::pink, 3);
    const auto run = clitest::runQv3 ({ "render", path ("in.wav"), "-o", path ("out.wav"), "--learn-auto", "--set", "nrEnabled=1" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_NE (run.out.find ("learned from "), std::string::npos) << run.out;
    EXPECT_NE (run.out.find (" passages between 0:0"), std::string::npos) << run.out;
}

// A music-like file with no pause fails with its reason; the speech files around it, in a
// steady noise and in a swelling one, learn from their own pauses, say so, and are reported
// with the passages.
TEST_F (RenderLearnAuto, BatchRendersWhatItCanAndReportsThePassages)
{
    // Comes before the writes, since the names given to writeSpeech lie inside this folder.
    ASSERT_TRUE (dir.getChildFile ("in").createDirectory().wasOk());
    writeSpeech ("in/white.wav", qv3cli::NoiseKind::white, 4);
    writeSpeech ("in/fan.flac", qv3cli::NoiseKind::fan, 5);
    // This kind comes from a different NoiseKind type than the two above; AnyNoise accepts both.
    writeSpeech ("in/swell.wav", signals::NoiseKind::fanSwell, 6);
    clitest::writeAudio (path ("in/music.wav"), learnauto::musicLike (8.0, 6), rate, 24);

    // With two jobs the files may finish in any order, so the checks below go by file name and not
    // by position.
    const auto run = clitest::runQv3 ({ "render", path ("in"), "--out-dir", path ("out"), "--learn-auto", "--set",
                                        "nrEnabled=1", "--jobs", "2", "--report", path ("report.jsonl") });
    EXPECT_EQ (run.exitCode, qv3cli::exitSomeFailed) << run.err;
    EXPECT_NE (run.out.find ("3 of 4 files rendered, 0 skipped, 1 failed"), std::string::npos) << run.out;
    EXPECT_NE (run.err.find ("music.wav: no usable quiet passage"), std::string::npos) << run.err;
    for (const char* name : { "white.wav: learned from ", "fan.flac: learned from ", "swell.wav: learned from " })
        EXPECT_NE (run.err.find (name), std::string::npos) << name << "\n" << run.err;
    EXPECT_TRUE (dir.getChildFile ("out/white.wav").existsAsFile());
    EXPECT_TRUE (dir.getChildFile ("out/fan.flac").existsAsFile());
    EXPECT_TRUE (dir.getChildFile ("out/swell.wav").existsAsFile());
    EXPECT_FALSE (dir.getChildFile ("out/music.wav").exists());

    juce::StringArray lines;
    // Each line is a JSON object of its own, so the text is split before parsing. The trim keeps a
    // final line break from adding an empty entry.
    lines.addLines (dir.getChildFile ("report.jsonl").loadFileAsString().trim());
    std::map<juce::String, juce::var> byName;
    for (const auto& l : lines)
    {
        const auto entry = juce::JSON::parse (l);
        byName[juce::File (entry["input"].toString()).getFileName()] = entry;
    }
    // Keys are file names, so a file reported twice would leave fewer than four. Stopping here
    // also matters because operator[] on the map would quietly create a missing entry, and its
    // void value would pass the next check.
    ASSERT_EQ (byName.size(), 4u) << lines.joinIntoString ("\n");
    EXPECT_TRUE (byName["music.wav"]["learned_from"].isVoid());
    EXPECT_TRUE (byName["music.wav"]["error"].toString().contains ("--learn-range"));

    for (const char* name : { "white.wav", "fan.flac", "swell.wav" })
    {
        const auto& passages = byName[name]["learned_from"];
        // Must be an assertion: getArray() returns null for anything but an array, and the loop
        // dereferences it.
        ASSERT_TRUE (passages.isArray()) << name;
        ASSERT_GT (passages.size(), 2) << name;
        // Below zero, so that a first passage starting at 0 passes. From then on each start must
        // lie after the previous end: 1.0 to 2.0 followed by 2.0 to 3.0 would fail.
        double previousEnd = -1.0;
        for (const auto& pair : *passages.getArray())
        {
            ASSERT_EQ (pair.size(), 2);
            const double start = pair[0], end = pair[1];
            EXPECT_GT (start, previousEnd) << name;
            EXPECT_GT (end, start) << name;
            EXPECT_LE (end, 8.0) << name;
            previousEnd = end;
        }
        // Measured on those passages.
        EXPECT_GT ((double) byName[name]["noise_attenuation_db"], 6.0) << name;
    }
}
