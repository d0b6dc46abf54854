/*
 * Runs the qv3 command once per table row in a freshly filled scratch folder and checks its exit
 * code, error text, standard output and the folder's listing. The fixture creates the good and bad
 * inputs first and records the file names last, so the comparison after the run shows whatever the
 * command added or removed. Rows mark scratch files with a leading @, expanded in the test body,
 * because the table is built before the folder is known. That comparison sees names, not contents;
 * the separate fixture at the end also checks the content of an output that already existed.
 */
#include "apps/CliTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

// Every refusal of qv3 render: a message that names the problem, its exit code, and no
// output file (nor a temporary one) left behind.
namespace
{
struct ErrorCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    juce::StringArray extraArgs; // after "render"; IN, OUT and NOISE stand for scratch files
    // In the table, 2 goes with a bad command line, 3 with an unusable input, noise or state file,
    // 4 with an unusable output and 1 with a learning pass that fails.
    int exitCode;
    const char* messageFragment;
};

class RenderErrors : public clitest::ScratchFolder, public ::testing::WithParamInterface<ErrorCase>
{
protected:
    void SetUp() override
    {
        // The base goes first, because dir and path(), used all through the rest, come from it.
        ScratchFolder::SetUp();
        const double rate = 44100.0;
        clitest::writeAudio (path ("in.wav"), clitest::noiseBuffer (2, 20000, 0.1f, 1), rate, 16);
        // Same rate and length as in.wav, so the channel count is what gets it refused.
        clitest::writeAudio (path ("three.wav"), clitest::noiseBuffer (3, 20000, 0.1f, 2), rate, 16);
        clitest::writeAudio (path ("noise48k.wav"), clitest::noiseBuffer (1, 20000, 0.01f, 3), 48000.0, 16);
        juce::AudioBuffer<float> silence (1, 30000);
        // JUCE leaves the samples of a new buffer undefined, so silence has to be written
        // explicitly.
        silence.clear();
        clitest::writeAudio (path ("silence.wav"), silence, rate, 16);
        // The extension promises audio and the bytes do not, so the refusal must come from reading
        // the content.
        dir.getChildFile ("text.wav").replaceWithText ("this is not audio");
        dir.getChildFile ("state.bin").replaceWithText ("not a state");
        dir.getChildFile ("folder.wav").createDirectory();
        // The object is the target and the argument is the link to create: link.wav points to
        // in.wav.
        dir.getChildFile ("in.wav").createSymbolicLink (dir.getChildFile ("link.wav"), true);
        // gone.wav is never created, which leaves broken.wav pointing at nothing.
        dir.getChildFile ("gone.wav").createSymbolicLink (dir.getChildFile ("broken.wav"), true);
        // A failed assertion here skips the test body; otherwise the pipe rows would run against a
        // missing file.
        ASSERT_EQ (::mkfifo (path ("pipe.wav").toRawUTF8(), 0600), 0);
        // Sparse: far larger than any state, without taking the disk.
        dir.getChildFile ("huge.state").create();
        // truncate does not create files, hence the create() before it. 64 << 20 is 67108864
        // bytes, or 64 MiB.
        ASSERT_EQ (::truncate (path ("huge.state").toRawUTF8(), 64 << 20), 0);
        // Must stay the last step: a file created after it would be counted as left behind by the
        // command.
        before = fileNames();
    }

    juce::StringArray before;
};

// "@name" stands for a file in the scratch folder.
juce::String substitute (const juce::String& arg, const juce::File& dir)
{
    // "@in.wav" becomes the full path of in.wav in the scratch folder; "-o", "nrEnabled=0.7" or
    // "/dev/zero" pass through unchanged.
    if (arg.startsWith ("@"))
        return dir.getChildFile (arg.substring (1)).getFullPathName();
    return arg;
}
} // namespace

TEST_P (RenderErrors, ExplainsFailsAndLeavesNoOutput)
{
    const auto& c = GetParam();
    juce::StringArray args { "render" };
    for (const auto& a : c.extraArgs)
        args.add (substitute (a, dir));

    const auto run = clitest::runQv3 (args);
    EXPECT_EQ (run.exitCode, c.exitCode) << run.err;
    // The prefix and the row's fragment are looked for separately, so a row need not repeat the
    // prefix or the whole message.
    EXPECT_NE (run.err.find ("qv3: error: "), std::string::npos) << run.err;
    EXPECT_NE (run.err.find (c.messageFragment), std::string::npos) << run.err;
    EXPECT_TRUE (run.out.empty()) << run.out;
    EXPECT_EQ (fileNames(), before) << "files left behind";
}

// A row that needs a new scratch file needs it created in SetUp too. LearnRangePastTheEnd asks for
// 0 to 2 s, while in.wav lasts 20000 / 44100, about 0.45 s. BothLearnSources names the silent
// file, which alone ends with code 1, so its code 2 shows that the clash is reported ahead of the
// learning.
INSTANTIATE_TEST_SUITE_P (
    Cases, RenderErrors,
    ::testing::Values (
        ErrorCase { "MissingInput", { "@missing.wav", "-o", "@out.wav" }, 3, "no such file" },
        ErrorCase { "InputIsAFolder", { "@folder.wav", "-o", "@out.wav" }, 3, "it is a folder" },
        ErrorCase { "UnreadableInput", { "@text.wav", "-o", "@out.wav" }, 3, "not a WAV, AIFF or FLAC file" },
        // Reading a pipe or a device may never end: neither is read at all.
        ErrorCase { "InputIsAPipe", { "@pipe.wav", "-o", "@out.wav" }, 3, "it is not a regular file" },
        ErrorCase { "InputIsADevice", { "/dev/zero", "-o", "@out.wav" }, 3, "it is not a regular file" },
        ErrorCase { "InputIsABrokenLink", { "@broken.wav", "-o", "@out.wav" }, 3, "it is a broken link" },
        ErrorCase { "NoiseFileIsADevice", { "@in.wav", "-o", "@out.wav", "--learn", "/dev/urandom" }, 3,
                    "it is not a regular file" },
        ErrorCase { "StateFileIsAPipe", { "@in.wav", "-o", "@out.wav", "--state", "@pipe.wav" }, 3, "it is not a regular file" },
        ErrorCase { "StateFileTooLarge", { "@in.wav", "-o", "@out.wav", "--state", "@huge.state" }, 3,
                    "far larger than any QV-3 state" },
        ErrorCase { "ThreeChannels", { "@three.wav", "-o", "@out.wav" }, 3, "has 3 channels; only mono and stereo" },
        ErrorCase { "UnknownParameter", { "@in.wav", "-o", "@out.wav", "--set", "noiseAmount=0.5" }, 2,
                    "unknown parameter 'noiseAmount'" },
        ErrorCase { "WrongCaseParameter", { "@in.wav", "-o", "@out.wav", "--set", "nrenabled=1" }, 2,
                    "did you mean 'nrEnabled'?" },
        ErrorCase { "ValueOutOfRange", { "@in.wav", "-o", "@out.wav", "--set", "eq1Freq=25000" }, 2,
                    "value 25000 for 'eq1Freq' is out of range 20 .. 20000" },
        ErrorCase { "ValueBelowRange", { "@in.wav", "-o", "@out.wav", "--set", "outputGain=-30" }, 2,
                    "out of range -24 .. 24" },
        ErrorCase { "ValueNotANumber", { "@in.wav", "-o", "@out.wav", "--set", "tarvishAmount=loud" }, 2,
                    "value 'loud' for 'tarvishAmount' is not a number" },
        ErrorCase { "NanIsNotANumber", { "@in.wav", "-o", "@out.wav", "--set", "tarvishAmount=nan" }, 2, "is not a number" },
        ErrorCase { "SwitchValue", { "@in.wav", "-o", "@out.wav", "--set", "nrEnabled=0.7" }, 2, "must be 0 or 1" },
        ErrorCase { "OutputIsInput", { "@in.wav", "-o", "@in.wav" }, 4, "is the same file as an input" },
        ErrorCase { "OutputIsInputSpelledOtherwise", { "@in.wav", "-o", "@./folder.wav/../in.wav" }, 4,
                    "is the same file as an input" },
        ErrorCase { "OutputLinksToInput", { "@in.wav", "-o", "@link.wav" }, 4, "is the same file as an input" },
        ErrorCase { "OutputIsNoiseFile", { "@in.wav", "-o", "@silence.wav", "--learn", "@silence.wav" }, 4,
                    "is the same file as an input" },
        ErrorCase { "OutputFolderMissing", { "@in.wav", "-o", "@nowhere/out.wav" }, 4, "the folder does not exist" },
        ErrorCase { "OutputIsAFolder", { "@in.wav", "-o", "@folder.wav" }, 4, "it is a folder" },
        ErrorCase { "OutputNotWritable", { "@in.wav", "-o", "/proc/qv3-out.wav" }, 4, "cannot write output" },
        ErrorCase { "NoiseFileAtAnotherRate", { "@in.wav", "-o", "@out.wav", "--learn", "@noise48k.wav" }, 3,
                    "must be at the input's rate" },
        ErrorCase { "LearnRangePastTheEnd", { "@in.wav", "-o", "@out.wav", "--learn-range", "0", "2" }, 2,
                    "reaches past the end of the input" },
        ErrorCase { "SilentNoiseMaterial", { "@in.wav", "-o", "@out.wav", "--learn", "@silence.wav" }, 1, "" },
        ErrorCase { "NotAStateFile", { "@in.wav", "-o", "@out.wav", "--state", "@state.bin" }, 3, "is not a QV-3 state" },
        ErrorCase { "MissingStateFile", { "@in.wav", "-o", "@out.wav", "--state", "@nostate.bin" }, 3, "no such file" },
        ErrorCase { "UnknownOption", { "@in.wav", "-o", "@out.wav", "--fast" }, 2, "unknown option '--fast'" },
        ErrorCase { "NoOutput", { "@in.wav" }, 2, "needs an output file" },
        ErrorCase { "BadBlockSize", { "@in.wav", "-o", "@out.wav", "--block", "0" }, 2, "--block" },
        ErrorCase { "BothLearnSources", { "@in.wav", "-o", "@out.wav", "--learn", "@silence.wav", "--learn-range", "0", "0.1" },
                    2, "either --learn or --learn-range" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A failure after the output was opened (here: the learning pass cannot complete) leaves
// an existing file of the output's name exactly as it was.
class RenderFailure : public clitest::ScratchFolder
{
};

TEST_F (RenderFailure, KeepsAnExistingOutputUntouched)
{
    clitest::writeAudio (path ("in.wav"), clitest::noiseBuffer (1, 20000, 0.1f, 1), 44100.0, 16);
    juce::AudioBuffer<float> silence (1, 30000);
    silence.clear();
    clitest::writeAudio (path ("silence.wav"), silence, 44100.0, 16);
    // Plain text instead of audio, so even a successful render to this name would show up as a
    // change.
    dir.getChildFile ("out.wav").replaceWithText ("precious");
    // Taken once out.wav exists, so the list must come back with that name still in it and no
    // temporary file beside it.
    const auto before = fileNames();

    const auto run = clitest::runQv3 ({ "render", path ("in.wav"), "-o", path ("out.wav"), "--learn", path ("silence.wav") });
    // Code 1, not 2, 3 or 4, shows that the run got past the checks of options and files and
    // failed in the learning.
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (dir.getChildFile ("out.wav").loadFileAsString(), "precious");
    EXPECT_EQ (fileNames(), before);
}
