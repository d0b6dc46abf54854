/*
 * Checks the four-band equaliser from two sides: some tests run signals through the whole
 * processor and measure the output, others read a band's coefficients and compute its response
 * without audio. Settings normally go in as parameters and reach the bands when the processor is
 * prepared, when a block is processed, or when a test calls updateEqCoefficients itself. design()
 * gives the coefficients a band has now and targetDesign() those it is gliding to, so the tests on
 * moving bands must choose between them. Helpers turn a design into a gain in decibels or judge
 * its stability.
 */
#include <gtest/gtest.h>

#include "dsp/EqDesign.h"
#include "plugin/PluginProcessor.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"

#include <cmath>

namespace
{
using testrun::setParameter;
namespace id = ParameterIDs;

eqdesign::Section<float> rawCoefficients (const EqualiserBand& band)
{
    return band.design();
}

// (b0, b1, b2, a0, a1, a2) normalised by a0.
eqdesign::Section<float> normalised (const std::array<float, 6>& v)
{
    // A section has no a0, so v[3] divides the other five values and is then dropped.
    return { v[0] / v[3], v[1] / v[3], v[2] / v[3], v[4] / v[3], v[5] / v[3] };
}

// The rate must be the one the band was designed for, because the coefficients fix the response
// relative to the sample rate.
double gainDbAt (const EqualiserBand& band, double frequency, double rate)
{
    const auto d = band.design();
    // The section is already normalised, so a0 goes in as 1.
    const juce::dsp::IIR::Coefficients<float> c (d.b0, d.b1, d.b2, 1.0f, d.a1, d.a2);
    return juce::Decibels::gainToDecibels (c.getMagnitudeForFrequency (frequency, rate), -300.0);
}

// Covers the half-open range [from, to); an empty range would divide zero by zero.
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += (double) x[i] * x[i];
    return std::sqrt (s / (double) (to - from));
}

// Stable exactly when both poles lie inside the unit circle.
bool isStable (const eqdesign::Section<float>& c)
{
    const double a1 = c.a1, a2 = c.a2;
    // For example a1 = -1.8, a2 = 0.81 is a double pole at 0.9 and passes, since 1.8 < 1.81. The
    // strict comparisons reject a pole on the circle itself, and also NaN coefficients.
    return std::abs (a2) < 1.0 && std::abs (a1) < 1.0 + a2;
}
} // namespace

TEST (Equaliser, PeakBandLiftsItsFrequencyThroughTheProcessor)
{
    constexpr double rate = 48000.0;
    BrevaneAudioProcessor p;
    setParameter (p, id::eq2En, 1.0f);
    setParameter (p, id::eq2Freq, 1000.0f);
    setParameter (p, id::eq2Gain, 18.0f);
    setParameter (p, id::eq2Q, 1.0f);
    p.prepareToPlay (rate, 512);

    const int total = 48000;
    const auto tone = testsignals::sine (total, 1000.0, rate, 0.01f);
    const auto out = testrun::processInBlocks (p, { tone, tone }, 480);

    // Steady state, well after the latency and the filter's settling.
    const double gainDb = 20.0 * std::log10 (rms (out[0], 24000, 48000) / rms (tone, 24000, 48000));
    // The window holds 24000 samples, 500 whole periods of the 48-sample tone, so a delayed output
    // changes the phase but not the RMS.
    EXPECT_NEAR (gainDb, 18.0, 0.05);
    EXPECT_EQ (out[0], out[1]);
}

// Bands 1 and 4: the type switch picks the pass shape (which ignores the gain) or a peak.
struct SwitchedBand
{
    // Zero-based index into the filter arrays, so bands 1 and 4 are 0 and 3.
    int band;
    const juce::ParameterID *type, *freq, *gain, *q;
    eqdesign::Shape passShape;
};

class SwitchedBandShape : public ::testing::TestWithParam<SwitchedBand> {};

TEST_P (SwitchedBandShape, TypeOffIsPassFilterWhateverTheGainOnIsPeak)
{
    const auto b = GetParam();
    constexpr double rate = 44100.0;
    BrevaneAudioProcessor p;
    setParameter (p, *b.freq, 500.0f);
    setParameter (p, *b.q, 2.0f);
    p.prepareToPlay (rate, 256);

    // Designed once with gain 0; exact equality at all three gains below shows that the gain has
    // no part in the pass shape.
    const auto pass = eqdesign::designBand (b.passShape, rate, 500.0f, 2.0f, 0.0f);
    for (float gain : { -18.0f, 0.0f, 12.0f })
    {
        setParameter (p, *b.gain, gain);
        // No block is processed in this test, so the new value has to be handed to the bands by
        // this call.
        p.updateEqCoefficients();
        EXPECT_EQ (rawCoefficients (p.leftEqFilters[(size_t) b.band]), pass) << "gain " << gain;
        // A second-order pass filter stands at Q (here +6 dB) at its corner.
        EXPECT_NEAR (gainDbAt (p.leftEqFilters[(size_t) b.band], 500.0, rate), 20.0 * std::log10 (2.0), 0.01);
    }

    setParameter (p, *b.type, 1.0f);
    setParameter (p, *b.gain, -9.0f);
    p.updateEqCoefficients();
    EXPECT_NEAR (gainDbAt (p.leftEqFilters[(size_t) b.band], 500.0, rate), -9.0, 0.01);
    EXPECT_NEAR (gainDbAt (p.rightEqFilters[(size_t) b.band], 500.0, rate), -9.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P (Bands1And4, SwitchedBandShape,
                          ::testing::Values (SwitchedBand { 0, &id::eq1Type, &id::eq1Freq, &id::eq1Gain, &id::eq1Q, eqdesign::Shape::highPass },
                                             SwitchedBand { 3, &id::eq4Type, &id::eq4Freq, &id::eq4Gain, &id::eq4Q, eqdesign::Shape::lowPass }),
                          [] (const auto& info) { return "Band" + std::to_string (info.param.band + 1); });

TEST (Equaliser, BandsAtZeroDecibelsPassExactly)
{
    // Renders the same noise with all bands on or off. Bands 1 and 4 are switched to peaks because
    // a pass filter would alter the sound even at 0 dB. The gains are left at their defaults,
    // which the test relies on being 0 dB.
    auto run = [] (bool bandsOn)
    {
        BrevaneAudioProcessor p;
        for (const auto* en : { &id::eq1En, &id::eq2En, &id::eq3En, &id::eq4En })
            setParameter (p, *en, bandsOn ? 1.0f : 0.0f);
        setParameter (p, id::eq1Type, 1.0f);
        setParameter (p, id::eq4Type, 1.0f);
        setParameter (p, id::eq2Freq, 317.0f);
        setParameter (p, id::eq3Q, 7.3f);
        p.prepareToPlay (44100.0, 512);
        const auto noise = testsignals::whiteNoise (20000, 0.3f, 5);
        return testrun::processInBlocks (p, { noise }, 333);
    };
    // Compares sample for sample without a tolerance, so even a rounding difference in the filters
    // would fail.
    EXPECT_EQ (run (true), run (false));
}

TEST (Equaliser, ValuesBeyondTheDesignLimitsAreClamped)
{
    constexpr double rate = 48000.0;
    BrevaneAudioProcessor p;
    p.prepareToPlay (rate, 512);

    // Raw values the parameter ranges would never let through.
    p.parameterCache[Param::eq2Freq]->store (15.0f);
    p.parameterCache[Param::eq2Q]->store (20.0f);
    p.parameterCache[Param::eq2Gain]->store (30.0f);
    // The values were stored straight into the cache, past the parameters, so the update is called
    // by hand.
    p.updateEqCoefficients();

    // Each argument is the limit the stored value should land on: 15 Hz becomes 20 Hz, Q 20
    // becomes 10 and 30 dB becomes 18 dB.
    const auto expected = normalised (juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (rate, 20.0f, 10.0f, juce::Decibels::decibelsToGain (18.0f)));
    EXPECT_EQ (rawCoefficients (p.leftEqFilters[1]), expected);
}

TEST (Equaliser, SampleRateChangeKeepsPeakAtItsFrequency)
{
    BrevaneAudioProcessor p;
    setParameter (p, id::eq3Freq, 1000.0f);
    setParameter (p, id::eq3Gain, 10.0f);
    setParameter (p, id::eq3Q, 4.0f);
    p.prepareToPlay (44100.0, 512);
    // The second prepare changes the rate but no parameter. Coefficients kept from 44.1 kHz would
    // put the peak near 1000 x 96000 / 44100 = 2177 Hz.
    p.prepareToPlay (96000.0, 512);

    const auto& f = p.leftEqFilters[2];
    EXPECT_NEAR (gainDbAt (f, 1000.0, 96000.0), 10.0, 0.01);
    // Lower gain 50 Hz to either side shows that the maximum sits at 1 kHz, which the check at 1
    // kHz alone would not.
    EXPECT_LT (gainDbAt (f, 950.0, 96000.0), 9.8);
    EXPECT_LT (gainDbAt (f, 1050.0, 96000.0), 9.8);
}

// A parameter change reaches both channels at the next block; the bands glide to it and
// both channels end on equal coefficients.
TEST (Equaliser, ChangesReachBothChannelsAtNextBlock)
{
    BrevaneAudioProcessor p;
    p.prepareToPlay (48000.0, 64);

    for (const auto* en : { &id::eq1En, &id::eq2En, &id::eq3En, &id::eq4En })
        setParameter (p, *en, 1.0f);
    const testrun::Channels noise { testsignals::whiteNoise (4096, 0.2f, 1), testsignals::whiteNoise (4096, 0.2f, 2) };
    testrun::processInBlocks (p, noise, 64);

    setParameter (p, id::eq1Type, 1.0f);
    setParameter (p, id::eq1Gain, 5.0f);
    setParameter (p, id::eq2Freq, 5000.0f);
    setParameter (p, id::eq3Q, 0.3f);
    setParameter (p, id::eq4Freq, 3000.0f);
    const auto before = p.leftEqFilters[1].targetDesign();
    EXPECT_TRUE (p.eqCoefficientsDirty.load());
    EXPECT_EQ (p.leftEqFilters[1].targetDesign(), before) << "nothing changes before the next block";

    // One sample is enough for the block to pick up the changes, yet too short for the glides to
    // finish, so the bands can be caught moving.
    testrun::processInBlocks (p, { { 0.0f }, { 0.0f } }, 1);
    EXPECT_FALSE (p.eqCoefficientsDirty.load());
    for (size_t b = 0; b < 4; ++b)
    {
        EXPECT_TRUE (p.leftEqFilters[b].isGliding()) << "band " << b + 1;
        EXPECT_EQ (p.leftEqFilters[b].targetDesign(), p.rightEqFilters[b].targetDesign()) << "band " << b + 1;
    }

    // Another 4096 samples, about 85 ms, give the glides time to end before the current
    // coefficients are read.
    testrun::processInBlocks (p, noise, 64);
    // Band 1's frequency was not set here, so the 100 Hz relies on its default; band 2 moved in
    // frequency but kept its 0 dB gain.
    EXPECT_NEAR (gainDbAt (p.leftEqFilters[0], 100.0, 48000.0), 5.0, 0.01);
    EXPECT_NEAR (gainDbAt (p.leftEqFilters[1], 5000.0, 48000.0), 0.0, 0.01);
    for (size_t b = 0; b < 4; ++b)
    {
        EXPECT_FALSE (p.leftEqFilters[b].isGliding()) << "band " << b + 1;
        EXPECT_EQ (rawCoefficients (p.leftEqFilters[b]), rawCoefficients (p.rightEqFilters[b])) << "band " << b + 1;
    }
}

// Band frequencies reach 20 kHz, above Nyquist at the lower rates: every shape stays a
// stable section with finite output at every rate.
class TopBandAtRate : public ::testing::TestWithParam<double> {};

TEST_P (TopBandAtRate, StaysStableAndFinite)
{
    const double rate = GetParam();
    for (auto shape : { eqdesign::Shape::highPass, eqdesign::Shape::peak, eqdesign::Shape::lowPass })
        for (float q : { 0.1f, 0.707f, 10.0f })
            for (float gain : { -18.0f, 18.0f })
            {
                // At 22050 Hz and 32000 Hz the requested 20 kHz lies above Nyquist, at 11025 Hz
                // and 16000 Hz.
                const auto c = eqdesign::designBand (shape, rate, 20000.0f, q, gain);
                EXPECT_TRUE (isStable (c)) << "shape " << (int) shape << " q " << q << " gain " << gain;
            }

    BrevaneAudioProcessor p;
    setParameter (p, id::eq2En, 1.0f);
    setParameter (p, id::eq2Freq, 20000.0f);
    setParameter (p, id::eq2Gain, 18.0f);
    setParameter (p, id::eq2Q, 10.0f);
    p.prepareToPlay (rate, 512);
    // Whatever limit the design applies must not be written back to the parameter.
    EXPECT_FLOAT_EQ (testrun::getParameter (p, id::eq2Freq), 20000.0f) << "the parameter keeps its value";

    const auto out = testrun::processInBlocks (p, { testsignals::whiteNoise (3 * (int) rate, 0.5f, 9) }, 512);
    float peak = 0.0f;
    for (float s : out[0])
    {
        // Needed besides the peak: std::max (peak, NaN) returns peak, so a NaN would otherwise go
        // unnoticed.
        ASSERT_TRUE (std::isfinite (s));
        peak = std::max (peak, std::abs (s));
    }
    // +18 dB is a factor of about 7.9, so 50 leaves ample room above noise of level 0.5 while
    // still catching an output that grows without bound.
    EXPECT_LT (peak, 50.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, TopBandAtRate, ::testing::Values (22050.0, 32000.0, 44100.0, 48000.0, 96000.0));

// Changing band 4 while audio plays, directly or while the band is off, never lifts the
// output above the larger of the steady outputs of the two settings for the same input.
struct PlayingChange
{
    const char* name;
    bool offDuringChange;
};

class ChangeWhilePlaying : public ::testing::TestWithParam<PlayingChange> {};

TEST_P (ChangeWhilePlaying, StaysWithinTheLargerSteadyResponse)
{
    constexpr double rate = 44100.0;
    constexpr int block = 480;
    // Integer division rounds two seconds down to a block start: 88200 / 480 = 183, and 183 x 480
    // = 87840. Otherwise no block position would equal change and the new settings would not be
    // applied. The recording runs half a second past it.
    const int change = 2 * (int) rate / block * block, end = change + (int) rate / 2;
    const auto noise = testsignals::whiteNoise (end, 0.1f, 11);

    // A 20 kHz low-pass at Q 10 to a +18 dB peak at 30 Hz, Q 10.
    auto applyOld = [] (BrevaneAudioProcessor& p) { setParameter (p, id::eq4Type, 0.0f); setParameter (p, id::eq4Freq, 20000.0f); setParameter (p, id::eq4Q, 10.0f); setParameter (p, id::eq4Gain, 18.0f); };
    // Leaves Q and gain as applyOld set them, so it has to follow applyOld; the 18 dB that the
    // low-pass ignored then takes effect in the peak.
    auto applyNew = [] (BrevaneAudioProcessor& p) { setParameter (p, id::eq4Type, 1.0f); setParameter (p, id::eq4Freq, 30.0f); };

    auto steadyPeak = [&] (bool newSetting)
    {
        BrevaneAudioProcessor p;
        setParameter (p, id::eq4En, 1.0f);
        applyOld (p);
        if (newSetting)
            applyNew (p);
        p.prepareToPlay (rate, block);
        const auto out = testrun::processInBlocks (p, { noise }, block);
        // Compares by magnitude but returns the signed sample, hence the std::abs around the calls
        // below.
        return *std::max_element (out[0].begin() + change, out[0].end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    };
    const float bound = std::max (std::abs (steadyPeak (false)), std::abs (steadyPeak (true)));

    BrevaneAudioProcessor p;
    setParameter (p, id::eq4En, 1.0f);
    applyOld (p);
    p.prepareToPlay (rate, block);
    const bool offDuringChange = GetParam().offDuringChange;
    // The callback makes its changes at block starts and returns the length of the block.
    const auto out = testrun::processInBlocks (p, { noise }, [&] (int position)
    {
        // In the off case the band goes off 20 blocks before change, takes the new settings 10
        // blocks later and comes back on at change, so both cases are measured from the same
        // sample.
        if (offDuringChange && position == change - 20 * block)
            setParameter (p, id::eq4En, 0.0f);
        if (position == (offDuringChange ? change - 10 * block : change))
            applyNew (p);
        if (offDuringChange && position == change)
            setParameter (p, id::eq4En, 1.0f);
        return block;
    });

    float peak = 0.0f;
    for (int i = change; i < end; ++i)
        peak = std::max (peak, std::abs (out[0][(size_t) i]));
    // Allows 1 dB over the bound, a factor of about 1.12.
    EXPECT_LT (20.0 * std::log10 (peak / bound), 1.0);
}

INSTANTIATE_TEST_SUITE_P (Band4, ChangeWhilePlaying,
                          ::testing::Values (PlayingChange { "WhileOn", false }, PlayingChange { "WhileOffThenOn", true }),
                          [] (const ::testing::TestParamInfo<PlayingChange>& i) { return std::string (i.param.name); });
