#include "apps/CliTestSupport.h"

#include <tuple>

// With every stage off, qv3 render must hand back the input: same length, same layout, and
// each sample equal to the input times the overlap-add gain of the engine's windows.
namespace
{
constexpr double minOverlapAddGain = 0.99948, maxOverlapAddGain = 0.99954;

// Largest amount by which out leaves the band [minGain, maxGain] x in, sample by sample.
double worstExcess (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out)
{
    double worst = 0.0;
    for (int ch = 0; ch < in.getNumChannels(); ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            const double x = in.getSample (ch, i), y = out.getSample (ch, i);
            const double lo = std::min (minOverlapAddGain * x, maxOverlapAddGain * x);
            const double hi = std::max (minOverlapAddGain * x, maxOverlapAddGain * x);
            worst = std::max ({ worst, lo - y, y - hi });
        }
    return worst;
}

using RoundTripCase = std::tuple<int, double, int>; // channels, sample rate, block size

class RenderRoundTrip : public clitest::ScratchFolder, public ::testing::WithParamInterface<RoundTripCase>
{
};
} // namespace

TEST_P (RenderRoundTrip, AllStagesOffGivesTheInputBackSampleForSample)
{
    const auto [channels, rate, block] = GetParam();
    // An odd length, so the last block is a short one.
    const int length = (int) (0.9 * rate) + 77;
    const auto input = clitest::noiseBuffer (channels, length, 0.25f, 11);
    clitest::writeAudio (path ("in.wav"), input, rate, 32);

    const auto run = clitest::runQv3 ({ "render", path ("in.wav"), "-o", path ("out.wav"), "--block", juce::String (block) });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto out = clitest::readAudio (path ("out.wav"));
    ASSERT_EQ (out.audio.getNumChannels(), channels);
    ASSERT_EQ (out.audio.getNumSamples(), length);
    EXPECT_EQ (out.sampleRate, rate);
    EXPECT_TRUE (out.isFloat);

    // Every sample, the first and the last included (no fade-in, no cut tail), within the
    // gain band; what is left is transform rounding, far below a 16-bit step (3e-5).
    EXPECT_LT (worstExcess (input, out.audio), 1.0e-6);
    EXPECT_NE (out.audio.getSample (0, 0), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (LayoutsRatesBlocks, RenderRoundTrip,
                          ::testing::Values (RoundTripCase { 1, 44100.0, 512 }, RoundTripCase { 2, 44100.0, 1 },
                                             RoundTripCase { 2, 44100.0, 1000 }, RoundTripCase { 1, 96000.0, 64 },
                                             RoundTripCase { 2, 96000.0, 4096 }, RoundTripCase { 1, 48000.0, 17 },
                                             RoundTripCase { 2, 48000.0, 65536 }));

// Each format keeps its own kind and bit depth, and its samples survive within rounding.
namespace
{
struct FormatCase
{
    const char* name;
    const char* inName;
    int inBits;
    const char* outName;
    const char* extraArg; // optional "--bits N"
    const char* expectedFormat;
    int expectedBits;
};

class RenderFormats : public clitest::ScratchFolder, public ::testing::WithParamInterface<FormatCase>
{
};
} // namespace

TEST_P (RenderFormats, OutputKeepsOrTakesTheFormatAndBitDepth)
{
    const auto c = GetParam();
    const double rate = 48000.0;
    const auto input = clitest::noiseBuffer (2, 30000, 0.2f, 5);
    clitest::writeAudio (path (c.inName), input, rate, c.inBits);
    const auto stored = clitest::readAudio (path (c.inName)); // quantised as the file holds it

    juce::StringArray args { "render", path (c.inName), "-o", path (c.outName) };
    if (c.extraArg != nullptr)
        args.addTokens (c.extraArg, " ", "");
    const auto run = clitest::runQv3 (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto out = clitest::readAudio (path (c.outName));
    EXPECT_EQ (out.formatName, c.expectedFormat);
    EXPECT_EQ (out.bitsPerSample, c.expectedBits);
    ASSERT_EQ (out.audio.getNumSamples(), stored.audio.getNumSamples());

    // Within the gain band, give or take the rounding to the output's bit depth.
    const double step = 1.0 / (1 << (juce::jmin (c.expectedBits, 24) - 1));
    EXPECT_LE (worstExcess (stored.audio, out.audio), 1.5 * step);
}

INSTANTIATE_TEST_SUITE_P (
    WavAiffFlac, RenderFormats,
    ::testing::Values (FormatCase { "Wav16", "in.wav", 16, "out.wav", nullptr, "WAV file", 16 },
                       FormatCase { "Aiff24", "in.aiff", 24, "out.aiff", nullptr, "AIFF file", 24 },
                       FormatCase { "Flac24", "in.flac", 24, "out.flac", nullptr, "FLAC file", 24 },
                       FormatCase { "Flac16", "in.flac", 16, "out.flac", nullptr, "FLAC file", 16 },
                       // FLAC has no float samples: a float WAV becomes 24-bit FLAC.
                       FormatCase { "FloatWavToFlac", "in.wav", 32, "out.flac", nullptr, "FLAC file", 24 },
                       FormatCase { "FlacToWav24", "in.flac", 16, "out.wav", "--bits 24", "WAV file", 24 },
                       // An extension that names no format keeps the input's format.
                       FormatCase { "UnknownExtension", "in.flac", 16, "out.raw", nullptr, "FLAC file", 16 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
