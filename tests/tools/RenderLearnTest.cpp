#include "qv3/Measurements.h"
#include "tools/CliTestSupport.h"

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
