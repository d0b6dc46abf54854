/*
 * Checks the processor from the host's side: its identity, parameter table and bus layouts, and
 * what it does to audio when its stages are off, when it is bypassed and when it is prepared
 * again. The audio tests rest on one property, that the output is the input delayed by the
 * reported latency. Seeded noise is compared sample by sample, with a small tolerance for the
 * processed path and none for the bypass. Some tests read the engines, flags and delay lines
 * directly to confirm what the output alone would not show.
 */
#include <gtest/gtest.h>

#include "support/ProcessorRunner.h"
#include "support/Signals.h"

#include <random>

namespace
{
constexpr int latency = BrevaneAudioProcessor::latencySamples;
// Bounds for the gain of the processed path, which lies slightly below one. They are narrow, so
// even a small change in level fails.
constexpr float olaGainLow = 0.99948f, olaGainHigh = 0.99954f;

// Each channel has its own seed, so swapped or copied channels cannot pass as correct.
testrun::Channels noiseChannels (int numChannels, int numSamples)
{
    testrun::Channels c;
    for (int ch = 0; ch < numChannels; ++ch)
        c.push_back (testsignals::whiteNoise (numSamples, 0.2f, 11u + (unsigned) ch));
    return c;
}

// Output = input delayed by the latency, scaled by the overlap-add gain; silence before.
void expectDelayedCopy (const testrun::Channels& in, const testrun::Channels& out)
{
    // The bounds become a centre of 0.99951 and a half-width of 0.00003. The tolerance grows with
    // the sample, and the fixed 2e-5 covers rounding when the sample is close to zero.
    const float mid = 0.5f * (olaGainLow + olaGainHigh), halfSpan = 0.5f * (olaGainHigh - olaGainLow);
    for (size_t ch = 0; ch < in.size(); ++ch)
    {
        for (int i = 0; i < latency; ++i)
            ASSERT_EQ (out[ch][(size_t) i], 0.0f) << "channel " << ch << " sample " << i;

        // The first frame after the latency carries the overlap-add build-up; from then on
        // the gain is constant.
        for (size_t i = (size_t) latency + 2048; i < out[ch].size(); ++i)
        {
            const float x = in[ch][i - (size_t) latency];
            ASSERT_LE (std::abs (out[ch][i] - x * mid), halfSpan * std::abs (x) + 2e-5f)
                << "channel " << ch << " sample " << i;
        }
    }
}

// Works on the normalised value and always crosses the middle, so a switch really toggles and a
// continuous parameter really moves. Setting a value equal to the old one might not reach the
// listener at all.
void flipParameter (BrevaneAudioProcessor& p, const juce::ParameterID& id)
{
    auto* param = p.parameters.getParameter (id.getParamID());
    param->setValueNotifyingHost (param->getValue() > 0.5f ? 0.1f : 0.9f);
}
} // namespace

TEST (Processor, IdentityProgramsAndMidi)
{
    BrevaneAudioProcessor p;
    EXPECT_EQ (p.getName(), "QV-3");
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    // The latency is reported only after preparation, and below it is the same number of samples
    // at each rate.
    EXPECT_EQ (p.getLatencySamples(), 0);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.getLatencySamples(), latency) << rate;
    }
}

// The host-visible contract, written out independently of the plug-in's own table.
TEST (Processor, ParameterTableInLayoutOrder)
{
    // Expected values are plain literals in the parameters' own units. A switch is listed as a
    // range from 0 to 1 with interval 1, so the range checks below serve both kinds.
    enum Kind { number, toggle };
    struct Row { const char* id; const char* name; Kind kind; float min, max, interval, skew, defaultValue; };
    const Row rows[] = {
        { "tarvishAmount", "Noise Amount", number, 0, 1, 0.01f, 1, 1 },
        { "outputGain", "Output Gain", number, -24, 24, 0.1f, 1, 0 },
        { "isLearning", "Learn", toggle, 0, 1, 1, 1, 0 },
        { "nrEnabled", "Noise Enabled", toggle, 0, 1, 1, 1, 0 },
        { "eq1En", "EQ Band1 Enable", toggle, 0, 1, 1, 1, 0 },
        { "eq1Type", "EQ Band1 Type", toggle, 0, 1, 1, 1, 0 },
        { "eq1Freq", "EQ Band1 Freq", number, 20, 20000, 0.1f, 0.3f, 100 },
        { "eq1Gain", "EQ Band1 Gain", number, -18, 18, 0.1f, 1, 0 },
        { "eq1Q", "EQ Band1 Q", number, 0.1f, 10, 0.01f, 0.35f, 0.707f },
        { "eq2En", "EQ Band2 Enable", toggle, 0, 1, 1, 1, 0 },
        { "eq2Freq", "EQ Band2 Freq", number, 20, 20000, 0.1f, 0.3f, 1000 },
        { "eq2Gain", "EQ Band2 Gain", number, -18, 18, 0.1f, 1, 0 },
        { "eq2Q", "EQ Band2 Q", number, 0.1f, 10, 0.01f, 0.35f, 1 },
        { "eq3En", "EQ Band3 Enable", toggle, 0, 1, 1, 1, 0 },
        { "eq3Freq", "EQ Band3 Freq", number, 20, 20000, 0.1f, 0.3f, 2000 },
        { "eq3Gain", "EQ Band3 Gain", number, -18, 18, 0.1f, 1, 0 },
        { "eq3Q", "EQ Band3 Q", number, 0.1f, 10, 0.01f, 0.35f, 1 },
        { "eq4En", "EQ Band4 Enable", toggle, 0, 1, 1, 1, 0 },
        { "eq4Type", "EQ Band4 Type", toggle, 0, 1, 1, 1, 0 },
        { "eq4Freq", "EQ Band4 Freq", number, 20, 20000, 0.1f, 0.3f, 8000 },
        { "eq4Gain", "EQ Band4 Gain", number, -18, 18, 0.1f, 1, 0 },
        { "eq4Q", "EQ Band4 Q", number, 0.1f, 10, 0.01f, 0.35f, 0.707f },
        { "resoEnabled", "Resonance Enabled", toggle, 0, 1, 1, 1, 0 },
        { "resoAmount", "Resonance Amount", number, 0, 1, 0.01f, 1, 0.5f },
        { "resoLowFreq", "Resonance Low Freq", number, 20, 20000, 1, 0.3f, 200 },
        { "resoHighFreq", "Resonance High Freq", number, 20, 20000, 1, 0.3f, 8000 },
        { "artifactGuard", "Artifact Guard", toggle, 0, 1, 1, 1, 0 },
        { "noiseTracking", "Noise Tracking", toggle, 0, 1, 1, 1, 0 },
        { "humRemoval", "Hum Removal", toggle, 0, 1, 1, 1, 0 },
        { "resoTracking", "Resonance Tracking", toggle, 0, 1, 1, 1, 0 },
    };

    BrevaneAudioProcessor p;
    const auto& params = p.getParameters();
    // Both sizes are asserted first, since the loop indexes the two lists and the rows together.
    ASSERT_EQ (params.size(), 30);
    ASSERT_EQ (ParameterIDs::all().size(), 30u);
    for (int i = 0; i < 30; ++i)
    {
        const auto& r = rows[i];
        SCOPED_TRACE (r.id);
        // The host's list holds base class pointers; identifier, range and conversion are only
        // reachable through the ranged type.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), r.id);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getName (100), r.name);
        EXPECT_EQ (ranged->getLabel(), "");
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // With the next line this makes sure that exactly the expected one of the two parameter
        // classes is used.
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr, r.kind == toggle);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterFloat*> (ranged) != nullptr, r.kind == number);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (range.start, r.min);
        EXPECT_EQ (range.end, r.max);
        EXPECT_EQ (range.interval, r.interval);
        EXPECT_EQ (range.skew, r.skew);
        EXPECT_FALSE (range.symmetricSkew);

        // The framework snaps a default to its interval (0.707 becomes 0.71).
        const float expected = range.snapToLegalValue (r.defaultValue);
        // Snapping to a grid of 0.01 moves a value by at most half a step, 0.005; 0.707 moves by
        // 0.003. A larger move would mean a wrong default in the row.
        EXPECT_NEAR (expected, r.defaultValue, 0.005f);
        // The default is stored normalised, so it is converted back first. The next line checks
        // that a new processor also starts at that value.
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), expected, 1e-5f);
        EXPECT_NEAR (testrun::getParameter (p, juce::ParameterID (r.id, 1)), expected, 1e-5f);

        // The named identifiers and the audio thread's cache address the same parameter.
        EXPECT_EQ (ParameterIDs::all()[(size_t) i]->getParamID(), r.id);
        // Compares addresses, not values. The index is cast to Param, so the order of that
        // enumeration has to follow the table; two entries swapped there would make the audio
        // thread read the wrong parameter.
        EXPECT_EQ (p.parameterCache[(Param) i], p.parameters.getRawParameterValue (r.id));
    }
}

TEST (Processor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    // Only mono to mono and stereo to stereo are accepted. Equal channel counts are not
    // sufficient, as the surround and quadraphonic rows show, nor is a missing input.
    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::mono(), false },
    };
    BrevaneAudioProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, ListenerMarksOnlyDesignParametersDirty)
{
    namespace id = ParameterIDs;
    BrevaneAudioProcessor p;
    // Type, frequency, gain and Q of the four bands, with a type only for bands 1 and 4. These are
    // the values that must mark the coefficients for a new calculation.
    for (auto* pid : { &id::eq1Type, &id::eq1Freq, &id::eq1Gain, &id::eq1Q, &id::eq2Freq, &id::eq2Gain, &id::eq2Q,
                       &id::eq3Freq, &id::eq3Gain, &id::eq3Q, &id::eq4Type, &id::eq4Freq, &id::eq4Gain, &id::eq4Q })
    {
        // Cleared for each parameter, so a flag raised by the previous one cannot stand in for
        // this one.
        p.eqCoefficientsDirty = false;
        flipParameter (p, *pid);
        EXPECT_TRUE (p.eqCoefficientsDirty.load()) << pid->getParamID();
    }
    // Switching a band on or off, or changing another stage, must not cost a new filter design,
    // nor may any of these request a learning pass.
    for (auto* pid : { &id::eq1En, &id::eq2En, &id::eq3En, &id::eq4En, &id::nrEnabled, &id::resoEnabled,
                       &id::tarvishAmount, &id::outputGain, &id::resoAmount, &id::resoLowFreq, &id::resoHighFreq })
    {
        p.eqCoefficientsDirty = false;
        flipParameter (p, *pid);
        EXPECT_FALSE (p.eqCoefficientsDirty.load()) << pid->getParamID();
        EXPECT_FALSE (p.learnRequested.load()) << pid->getParamID();
    }

    // Only switching on raises the request. It is cleared by hand before switching off, so the
    // last check sees that change alone.
    testrun::setParameter (p, id::isLearning, 1.0f);
    EXPECT_TRUE (p.learnRequested.load());
    p.learnRequested = false;
    testrun::setParameter (p, id::isLearning, 0.0f);
    EXPECT_FALSE (p.learnRequested.load());
}

// With every stage off the processor is a pure delay of exactly the reported latency, for
// any block length and for changing lengths within one run, mono and stereo.
struct NullCase { int channels; int block; }; // block 0: seeded random lengths
// Adds nothing to the fixture; it only gives the parameterised test its case type.
class ProcessorNull : public ::testing::TestWithParam<NullCase> {};

TEST_P (ProcessorNull, OutputIsInputDelayedByLatency)
{
    const auto c = GetParam();
    BrevaneAudioProcessor p;
    // In the random-length cases the processor is prepared for a block of 1 and then receives up
    // to 3000 samples, so these cases also cover blocks longer than announced.
    p.prepareToPlay (44100.0, juce::jmax (1, c.block));

    // 4 * 2560 + 5000 = 15240 samples. That leaves more than 10000 to compare after the first 4608
    // are used up by the latency and the build-up.
    const auto in = noiseChannels (c.channels, 4 * latency + 5000);
    // The fixed seed gives the same sequence of lengths on each run, so a failure can be repeated.
    std::mt19937 rng (1234u);
    std::uniform_int_distribution<int> lengths (1, 3000);
    const auto out = c.block > 0 ? testrun::processInBlocks (p, in, c.block)
                                 : testrun::processInBlocks (p, in, [&] (int) { return lengths (rng); });
    expectDelayedCopy (in, out);
}

INSTANTIATE_TEST_SUITE_P (
    BlockLengths, ProcessorNull,
    ::testing::Values (NullCase { 2, 1 }, NullCase { 2, 17 }, NullCase { 2, 64 }, NullCase { 2, 256 },
                       NullCase { 2, 512 }, NullCase { 2, 1000 }, NullCase { 2, 4096 }, NullCase { 2, 10000 },
                       NullCase { 2, 65536 }, NullCase { 2, 0 }, NullCase { 1, 512 }, NullCase { 1, 17 },
                       NullCase { 1, 0 }),
    [] (const auto& testInfo) {
        // Test names may hold only letters, digits and underscores. Results are names such as
        // "StereoBlock17" or "MonoRandomLengths", and they must be unique within the suite.
        return std::string (testInfo.param.channels == 1 ? "Mono" : "Stereo")
             + (testInfo.param.block > 0 ? "Block" + std::to_string (testInfo.param.block) : std::string ("RandomLengths"));
    });

TEST (Processor, BypassIsTheSameDelayAndSwitchingKeepsAlignment)
{
    const int total = 12 * latency;
    const auto in = noiseChannels (2, total);

    // Alternate between processing and bypass every 6000 samples (no multiple of the hop):
    // once a switch has flushed the other path's 2560 samples, the output is again the
    // input delayed by 2560.
    const int stretch = 6000, block = 500;
    BrevaneAudioProcessor q;
    q.prepareToPlay (48000.0, block);
    testrun::Channels result (2, std::vector<float> ((size_t) total));
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += block)
    {
        const int n = juce::jmin (block, total - start);
        // The last block is shorter: 30720 samples leave 220 after 61 blocks of 500. The final
        // argument lets the buffer keep its memory when it shrinks.
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, in[(size_t) ch].data() + start, n);
        // Integer division numbers the stretches: samples 0 to 5999 are processed, 6000 to 11999
        // bypassed, and so on. A stretch is exactly 12 blocks, so no block straddles a switch.
        if ((start / stretch) % 2 == 1)
            q.processBlockBypassed (buffer, midi);
        else
            q.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n, result[(size_t) ch].begin() + start);
    }

    for (int s = 0; s < total; s += stretch)
    {
        const bool bypassed = (s / stretch) % 2 == 1;
        // After each switch 2560 + 2048 = 4608 samples are skipped, which leaves 1392 of 6000 to
        // compare. The final stretch, from 30000, is too short to reach that point and adds no
        // comparison.
        for (int i = s + latency + 2048; i < juce::jmin (total, s + stretch); ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const float x = in[(size_t) ch][(size_t) (i - latency)];
                const float y = result[(size_t) ch][(size_t) i];
                // Bypass must return the samples bit for bit. The processed path has the
                // overlap-add gain, so it is compared with a tolerance around 0.9995.
                if (bypassed)
                    ASSERT_EQ (y, x) << "bypassed sample " << i;
                else
                    ASSERT_NEAR (y, x * 0.9995f, 2.5e-4f * std::abs (x) + 2e-5f) << "processed sample " << i;
            }
    }
}

TEST (Processor, BypassAfterPrepareStartsSilentAndClearsExtraChannels)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    const auto in = noiseChannels (2, 3 * latency);
    const auto out = testrun::processInBlocks (p, in, 256, true);
    // Silence is expected for exactly the latency, then an exact copy with no build-up, unlike the
    // processed path.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < (int) in[0].size(); ++i)
            ASSERT_EQ (out[(size_t) ch][(size_t) i], i < latency ? 0.0f : in[(size_t) ch][(size_t) (i - latency)]);

    // A third channel with a constant level: any of it left in the buffer would show up as a
    // magnitude of 0.5.
    juce::AudioBuffer<float> three (3, 64);
    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (three.getWritePointer (ch), 0.5f, 64);
    juce::MidiBuffer midi;
    p.processBlockBypassed (three, midi);
    EXPECT_EQ (three.getMagnitude (2, 0, 64), 0.0f);
}

TEST (Processor, NonFiniteSamplesAreZeroedBeforeTheEngines)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (48000.0, 512);

    // NaN and both infinities, because a test for NaN alone would let the other two through.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 12; ++block)
    {
        buffer.clear();
        // The channel alternates and the value changes every block, so six blocks cover each value
        // on each channel, and twelve do so twice. Block 4, for example, puts +infinity at sample
        // 104 of the left channel.
        buffer.setSample (block % 2, 100 + block, bad[block % 3]);
        buffer.setSample (0, 7, 1.0e30f); // finite, however large: passes
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << block;
        // Looks at the samples collected by the engines too: a finite output alone would not prove
        // that the bad value was replaced before it got in.
        for (auto* e : { &p.leftEngine, &p.rightEngine })
            for (float v : e->framing().collectedInput())
                ASSERT_TRUE (std::isfinite (v)) << "block " << block;
    }
}

TEST (Processor, MonoBufferLeavesRightEngineUntouched)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    testrun::processInBlocks (p, noiseChannels (1, 20000), 512);

    // The left engine has to show activity first; otherwise the zeros on the right would also
    // appear if nothing had been processed.
    EXPECT_GT (p.leftEngine.blockEnvelope(), 0.0f);
    EXPECT_EQ (p.rightEngine.blockEnvelope(), 0.0f);
    EXPECT_EQ (p.rightEngine.framing().collectedCount(), 0);
    for (float v : p.rightEngine.framing().overlapSum())
        ASSERT_EQ (v, 0.0f);
}

TEST (Processor, OutputGainStepsAtBlockBoundaryWithoutRamp)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto in = noiseChannels (2, 8 * latency);
    // Reference run at the default gain of 0 dB. A second processor takes the same input, so the
    // two outputs can differ only by the gain.
    const auto plain = testrun::processInBlocks (p, in, 512);

    BrevaneAudioProcessor q;
    q.prepareToPlay (48000.0, 512);
    testrun::setParameter (q, ParameterIDs::outputGain, 6.0f);
    const auto loud = testrun::processInBlocks (q, in, 512);

    // 6 dB as a factor: 10^(6 / 20) = 10^0.3, about 1.995.
    const float g = std::pow (10.0f, 0.3f);
    for (size_t i = 0; i < loud[0].size(); ++i)
        ASSERT_NEAR (loud[0][i], plain[0][i] * g, 1e-5f + 1e-5f * std::abs (loud[0][i])) << i;
}

TEST (Processor, AmountSmoothingReachesTargetAfter20ms)
{
    BrevaneAudioProcessor p;
    // Set before preparing, so the smoother starts at 0 and does not have to move there first.
    testrun::setParameter (p, ParameterIDs::tarvishAmount, 0.0f);
    p.prepareToPlay (48000.0, 480);
    EXPECT_EQ (p.noiseAmountSmoothed.getCurrentValue(), 0.0f);

    testrun::setParameter (p, ParameterIDs::tarvishAmount, 1.0f);
    juce::AudioBuffer<float> buffer (2, 480);
    buffer.clear();
    juce::MidiBuffer midi;
    // The smoother has to advance with the number of samples even though the buffer is silent and
    // noise reduction is off.
    p.processBlock (buffer, midi);
    EXPECT_NEAR (p.noiseAmountSmoothed.getCurrentValue(), 0.5f, 1e-5f); // 480 of 960 samples
    p.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (p.noiseAmountSmoothed.getCurrentValue(), 1.0f);
}

TEST (Processor, PrepareAgainClearsBypassLines)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    // Noise run through the bypass leaves the delay lines filled, so the zeros below can only come
    // from the second preparation. Otherwise old sound would be heard at the next bypass.
    testrun::processInBlocks (p, noiseChannels (2, latency + 100), 512, true);
    p.prepareToPlay (96000.0, 512);
    EXPECT_EQ (p.getLatencySamples(), latency);
    EXPECT_EQ (p.bypassWritePosition, 0);
    for (const auto& line : p.bypassDelayLines)
        for (float v : line)
            ASSERT_EQ (v, 0.0f);
}
