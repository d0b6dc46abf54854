#include "analysis/Measurements.h"
#include "apps/CliTestSupport.h"

// qv3 render with noise tracking: it reduces the noise without anything learned, starts from
// a learned profile when there is one, and the report says which.
namespace
{
constexpr double rate = 48000.0;

struct TrackingCase
{
    const char* name;
    juce::StringArray learnArgs;
    const char* estimate; // the report's noise_estimate
};

class RenderTracking : public clitest::ScratchFolder, public ::testing::WithParamInterface<TrackingCase>
{
};
} // namespace

TEST_P (RenderTracking, ReducesTheNoiseAndSaysWhereItStarted)
{
    // Four seconds of hiss, then three of a tone over it.
    auto input = clitest::noiseBuffer (2, (int) (7 * rate), 0.0008f, 31);
    for (int i = (int) (4 * rate); i < input.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.addSample (ch, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate));
    juce::File (path ("in")).createDirectory();
    clitest::writeAudio (path ("in/take.wav"), input, rate, 24);

    // The report belongs to the batch form.
    juce::StringArray args { "render", path ("in"), "--out-dir", path ("out"), "--report", path ("r.jsonl"),
                             "--set", "nrEnabled=1", "noiseTracking=1" };
    args.addArray (GetParam().learnArgs);
    const auto run = clitest::runQv3 (args);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto after = clitest::readAudio (path ("out/take.wav")).audio;
    const juce::Range<int> noiseOnly ((int) (2.5 * rate), (int) (4 * rate)), tone ((int) (4.5 * rate), (int) (7 * rate));
    EXPECT_GE (qv3cli::powerRatioDb (qv3cli::bandPower (input, noiseOnly, rate, 100.0, 3000.0),
                                     qv3cli::bandPower (after, noiseOnly, rate, 100.0, 3000.0)),
               12.0);
    EXPECT_NEAR (qv3cli::powerRatioDb (qv3cli::meanPower (after, tone), qv3cli::meanPower (input, tone)), 0.0, 1.0);

    const auto report = juce::JSON::parse (juce::File (path ("r.jsonl")).loadFileAsString().trim());
    EXPECT_EQ (report["noise_estimate"].toString(), GetParam().estimate);
}

INSTANTIATE_TEST_SUITE_P (Starts, RenderTracking,
                          ::testing::Values (TrackingCase { "NothingLearned", {}, "tracked from the signal" },
                                             TrackingCase { "LearnedFromRange", { "--learn-range", "0", "4" },
                                                            "tracked from the profile" }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
