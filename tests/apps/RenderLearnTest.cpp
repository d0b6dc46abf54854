#include "analysis/Measurements.h"
#include "apps/CliTestSupport.h"

// Learning through qv3 render, from a range of the input or from a separate noise file,
// then rendering with noise reduction: the noise-only part of the input must drop by at
// least 15 dB between 100 Hz and 3 kHz.
namespace
{
constexpr double rate = 48000.0;
constexpr float hissRms = 0.0008f; // about -62 dBFS, a quiet but plainly audible hiss

// Four seconds of hiss, then three seconds of a tone over the same hiss.
juce::AudioBuffer<float> noisyRecording()
{
    auto b = clitest::noiseBuffer (2, (int) (7 * rate), hissRms, 21);
    for (int i = (int) (4 * rate); i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            b.addSample (ch, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate));
    return b;
}

struct LearnCase
{
    const char* name;
    juce::StringArray learnArgs; // "@name" = a file in the scratch folder
};

class RenderLearn : public clitest::ScratchFolder, public ::testing::WithParamInterface<LearnCase>
{
};
} // namespace

TEST_P (RenderLearn, NoiseOnlyPartDropsBy15dB)
{
    const auto input = noisyRecording();
    clitest::writeAudio (path ("in.wav"), input, rate, 24);
    // A separate noise take: shorter than a learning pass, so it must be looped.
    clitest::writeAudio (path ("noise.wav"), clitest::noiseBuffer (1, (int) (2.5 * rate), hissRms, 99), rate, 24);

    juce::StringArray args { "render", path ("in.wav"), "-o", path ("out.wav"), "--set", "nrEnabled=1" };
    for (const auto& a : GetParam().learnArgs)
        args.add (a.startsWith ("@") ? path (a.substring (1)) : a);
    const auto run = clitest::runQv3 (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto before = clitest::readAudio (path ("in.wav")).audio;
    const auto after = clitest::readAudio (path ("out.wav")).audio;
    ASSERT_EQ (after.getNumSamples(), before.getNumSamples());

    // The first second lets the reduction settle after the start.
    const juce::Range<int> noiseOnly ((int) rate, (int) (4 * rate));
    const double drop = qv3cli::powerRatioDb (qv3cli::bandPower (before, noiseOnly, rate, 100.0, 3000.0),
                                              qv3cli::bandPower (after, noiseOnly, rate, 100.0, 3000.0));
    EXPECT_GE (drop, 15.0);

    // The tone that follows survives (within a decibel).
    const juce::Range<int> tone ((int) (4.5 * rate), (int) (7 * rate));
    EXPECT_NEAR (qv3cli::powerRatioDb (qv3cli::meanPower (after, tone), qv3cli::meanPower (before, tone)), 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Sources, RenderLearn,
                          ::testing::Values (LearnCase { "FromRange", { "--learn-range", "0", "4" } },
                                             LearnCase { "FromNoiseFile", { "--learn", "@noise.wav" } }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A stereo take recorded on one side only: the pass counts the two channels together, so it
// completes, the silent side is named in a warning, and the other side is reduced as usual.
class RenderLearnOneSided : public clitest::ScratchFolder, public ::testing::WithParamInterface<int>
{
};

TEST_P (RenderLearnOneSided, SilentChannelIsNamedAndTheOtherIsReduced)
{
    const int silentChannel = GetParam();
    const int soundChannel = 1 - silentChannel;
    auto input = noisyRecording();
    input.clear (silentChannel, 0, input.getNumSamples());
    clitest::writeAudio (path ("in.wav"), input, rate, 24);

    const auto run = clitest::runQv3 ({ "render", path ("in.wav"), "-o", path ("out.wav"), "--set", "nrEnabled=1",
                                        "--learn-range", "0", "4" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_NE (run.err.find (silentChannel == 0 ? "the left channel" : "the right channel"), std::string::npos) << run.err;
    EXPECT_EQ (run.err.find (soundChannel == 0 ? "the left channel" : "the right channel"), std::string::npos) << run.err;

    auto before = clitest::readAudio (path ("in.wav")).audio;
    auto after = clitest::readAudio (path ("out.wav")).audio;
    ASSERT_EQ (after.getNumSamples(), before.getNumSamples());
    EXPECT_EQ (after.getMagnitude (silentChannel, 0, after.getNumSamples()), 0.0f);

    const juce::AudioBuffer<float> beforeSound (before.getArrayOfWritePointers() + soundChannel, 1, before.getNumSamples());
    const juce::AudioBuffer<float> afterSound (after.getArrayOfWritePointers() + soundChannel, 1, after.getNumSamples());
    const juce::Range<int> noiseOnly ((int) rate, (int) (4 * rate));
    EXPECT_GE (qv3cli::powerRatioDb (qv3cli::bandPower (beforeSound, noiseOnly, rate, 100.0, 3000.0),
                                     qv3cli::bandPower (afterSound, noiseOnly, rate, 100.0, 3000.0)),
               15.0);
}

INSTANTIATE_TEST_SUITE_P (SilentSide, RenderLearnOneSided, ::testing::Values (0, 1),
                          [] (const auto& testInfo) { return std::string (testInfo.param == 0 ? "Left" : "Right"); });
