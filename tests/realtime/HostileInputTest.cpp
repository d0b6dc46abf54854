/*
 * Plays scripted hosts against the processor: a table of scenarios, each a list of prepare,
 * process and release steps, drives one parameterised test. A process step is cut into blocks;
 * each is filled with the chosen signal, run through the processor and checked before the next one
 * starts. The same processor lives through all steps of a scenario, so damage left by one step can
 * show in the next. The latency checks come last, once the whole script has run.
 */
#include <gtest/gtest.h>

#include "support/RealtimeRig.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

// Whatever a host feeds in, and however it sizes, prepares and releases the processor: no
// crash, every output sample finite and bounded, and the latency stays 2560 samples, both
// as reported and as measured with an impulse afterwards. Every stage is on throughout.
namespace
{
enum class Content { noise, nan, posInf, negInf, sprinkled, denormal, square, dc, silence, fullScaleNoise };

// One entry of a script; kind decides which fields count. A prepare step reads rate and maxBlock,
// a process step the fields from content on, a release step none. The helpers below fill the
// fields by position, so their order matters.
struct Step
{
    enum Kind { prepare, process, release } kind;
    double rate = 0.0;
    int maxBlock = 0;
    Content content = Content::noise;
    double seconds = 0.0;
    // May exceed the maxBlock last prepared: MonoThroughEverything prepares for 512 and then sends
    // blocks of 4095.
    int blockLength = 512;
    bool zeroBlocksBetween = false;
};

Step prep (double rate, int maxBlock) { return { Step::prepare, rate, maxBlock }; }
Step run (Content c, double seconds, int block, bool zeros = false) { return { Step::process, 0.0, 0, c, seconds, block, zeros }; }
Step release() { return { Step::release }; }

struct Scenario
{
    const char* name;
    int channels;
    std::vector<Step> steps;
};

// Nominal settings pass a full-scale input at about unity; an equaliser band or a spectral
// stage that blows up exceeds this at once.
constexpr float outputBound = 4.0f;

// Overwrites every sample. position is the block's first sample counted from the start of the
// step, which keeps the square wave and the modulo patterns continuous across block boundaries.
void fill (juce::AudioBuffer<float>& b, Content c, juce::int64 position, double rate, std::mt19937& rng)
{
    std::normal_distribution<float> gauss (0.0f, 0.1f);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        auto* x = b.getWritePointer (ch);
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const auto n = position + i;
            switch (c)
            {
                case Content::noise:     x[i] = gauss (rng); break;
                case Content::nan:       x[i] = nan; break;
                case Content::posInf:    x[i] = inf; break;
                case Content::negInf:    x[i] = -inf; break;
                // The first match wins: sample 0 is NaN, 83 negative infinity, 89 infinity, and
                // 8633, which is 89 times 97, NaN again.
                case Content::sprinkled: x[i] = n % 97 == 0 ? nan : n % 89 == 0 ? inf : n % 83 == 0 ? -inf : gauss (rng); break;
                // Magnitudes run from 1e-39 to 7e-39, all below the smallest normal float of about
                // 1.18e-38, with the sign flipping at each sample.
                case Content::denormal:  x[i] = (n % 2 == 0 ? 1.0f : -1.0f) * 1.0e-39f * (float) (1 + n % 7); break;
                case Content::square:    x[i] = std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) n / rate) >= 0.0 ? 1.0f : -1.0f; break;
                case Content::dc:        x[i] = 1.0f; break;
                case Content::silence:   x[i] = 0.0f; break;
                case Content::fullScaleNoise: x[i] = uniform (rng); break;
            }
        }
    }
}

// Stretches of more than ten seconds shrink by QV3_LONG_RUN_SCALE (0 to 1, default 1): the
// sanitizer runs set it, where two minutes of audio cost minutes of instrumented time.
double lengthOf (const Step& step)
{
    double scale = 1.0;
    if (const char* s = std::getenv ("QV3_LONG_RUN_SCALE"))
        scale = juce::jlimit (0.01, 1.0, std::atof (s));
    // The floor keeps a long stretch long: 120 s at a scale of 0.1 becomes 12 s; at 0.05 it would
    // be 6 s and is raised to 10 s.
    return step.seconds > 10.0 ? juce::jmax (10.0, step.seconds * scale) : step.seconds;
}

class HostileInput : public ::testing::TestWithParam<Scenario> {};

TEST_P (HostileInput, OutputStaysFiniteBoundedAndOnTime)
{
    const auto& scenario = GetParam();
    BrevaneAudioProcessor p;
    rtrig::switchEveryStageOn (p);

    std::mt19937 rng (3);
    juce::AudioBuffer<float> buffer;
    juce::AudioBuffer<float> empty (scenario.channels, 0);
    juce::MidiBuffer midi;
    double rate = 48000.0;
    int lastBlock = 512;

    for (const auto& step : scenario.steps)
    {
        if (step.kind == Step::prepare)
        {
            rate = step.rate;
            p.prepareToPlay (rate, step.maxBlock);
            continue;
        }
        if (step.kind == Step::release)
        {
            // rate keeps its value, so a process step may follow without a new prepare, as in
            // ReleaseResourcesBetweenBlocks, which also releases twice in a row.
            p.releaseResources();
            continue;
        }

        const auto total = (juce::int64) (lengthOf (step) * rate);
        lastBlock = step.blockLength;
        for (juce::int64 pos = 0; pos < total; pos += step.blockLength)
        {
            // The last block takes the remainder: 0.5 s at 22050 Hz is 11025 samples, so blocks of
            // 100 end with one of 25.
            const int n = (int) juce::jmin ((juce::int64) step.blockLength, total - pos);
            buffer.setSize (scenario.channels, n, false, false, true);
            fill (buffer, step.content, pos, rate, rng);
            p.processBlock (buffer, midi);

            ASSERT_TRUE (rtrig::allFinite (buffer)) << "non-finite output at sample " << pos;
            ASSERT_LE (rtrig::peakOf (buffer), outputBound) << "at sample " << pos;

            // This block has channels but no samples, so there is nothing to check in it; harm it
            // does must show in the next block's output.
            if (step.zeroBlocksBetween)
                p.processBlock (empty, midi);
        }
    }

    EXPECT_EQ (p.getLatencySamples(), SpectralEngine::latencySamples);
    rtrig::switchEveryStageOff (p);
    // Measured at the block length of the last process step, with the stages off so that they do
    // not reshape the impulse being timed.
    EXPECT_EQ (rtrig::measureImpulseDelay (p, scenario.channels, lastBlock), SpectralEngine::latencySamples);
}

using C = Content;

const Scenario scenarios[] {
    { "NaNBlocks", 2, { prep (48000, 512), run (C::noise, 0.5, 512), run (C::nan, 0.5, 512), run (C::noise, 0.5, 512) } },
    { "InfiniteBlocks", 2, { prep (48000, 512), run (C::posInf, 0.3, 512), run (C::noise, 0.3, 512), run (C::negInf, 0.3, 333) } },
    { "NonFiniteSprinkledInNoise", 2, { prep (48000, 512), run (C::sprinkled, 1.0, 256) } },
    { "Denormals", 2, { prep (48000, 512), run (C::denormal, 1.0, 512), run (C::noise, 0.2, 512), run (C::denormal, 1.0, 64) } },
    { "FullScaleSquare", 2, { prep (48000, 512), run (C::square, 2.0, 512) } },
    { "DirectCurrent", 2, { prep (48000, 512), run (C::dc, 2.0, 480) } },
    { "MinutesOfSilenceThenFullScale", 2, { prep (48000, 4096), run (C::silence, 120.0, 4096), run (C::fullScaleNoise, 1.0, 512), run (C::square, 1.0, 512) } },
    { "ZeroSampleBlocksBetween", 2, { prep (48000, 512), run (C::noise, 1.0, 500, true) } },
    { "Rate8k", 2, { prep (8000, 1024), run (C::noise, 1.0, 1024), run (C::square, 0.5, 1024), run (C::sprinkled, 0.5, 100) } },
    { "Rate22k05", 2, { prep (22050, 1024), run (C::noise, 1.0, 1024), run (C::square, 0.5, 1024), run (C::sprinkled, 0.5, 100) } },
    { "Rate192k", 2, { prep (192000, 1024), run (C::noise, 1.0, 1024), run (C::square, 0.5, 1024), run (C::sprinkled, 0.5, 100) } },
    { "Rate384k", 2, { prep (384000, 1024), run (C::noise, 1.0, 1024), run (C::square, 0.5, 1024), run (C::sprinkled, 0.5, 100) } },
    { "MaxBlock1Then16384", 2, { prep (48000, 1), run (C::noise, 0.2, 1), prep (48000, 16384), run (C::fullScaleNoise, 2.0, 16384) } },
    { "ReleaseResourcesBetweenBlocks", 2, { prep (48000, 512), run (C::noise, 0.5, 512), release(), run (C::noise, 0.5, 512), release(), release(), run (C::square, 0.5, 256) } },
    { "MonoThroughEverything", 1, { prep (44100, 512), run (C::sprinkled, 0.5, 512), run (C::denormal, 0.5, 7), run (C::square, 0.5, 4095), release(), run (C::dc, 0.5, 512) } },
};

// GoogleTest accepts only unique names of letters, digits and underscores here, which limits what
// Scenario::name may hold.
INSTANTIATE_TEST_SUITE_P (Table, HostileInput, ::testing::ValuesIn (scenarios),
                          [] (const ::testing::TestParamInfo<Scenario>& scenarioInfo) { return std::string (scenarioInfo.param.name); });
} // namespace
