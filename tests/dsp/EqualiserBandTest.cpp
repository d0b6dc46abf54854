#include <gtest/gtest.h>

#include "dsp/EqDesign.h"
#include "dsp/EqualiserBand.h"
#include "support/Signals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using eqdesign::Shape;

struct Setting
{
    Shape shape;
    float frequency, q, gainDb;
};

EqualiserBand::Design designFor (const Setting& s, double rate)
{
    return eqdesign::designBand (s.shape, rate, s.frequency, s.q, s.gainDb);
}

// A band prepared at `rate` and at rest on `setting`.
void prepareAt (EqualiserBand& band, double rate, const Setting& setting)
{
    band.prepare (rate);
    band.setDesign (designFor (setting, rate));
}

// Runs `x` through the band in blocks of `blockLength`; before each block `designAt` (given
// the block's first sample) says which design the band is told to head for.
template <typename DesignAt>
std::vector<float> run (EqualiserBand& band, std::vector<float> x, int blockLength, DesignAt designAt)
{
    for (int start = 0; start < (int) x.size(); start += blockLength)
    {
        band.setDesign (designAt (start));
        band.process (x.data() + start, std::min (blockLength, (int) x.size() - start));
    }
    return x;
}

std::vector<float> steady (const Setting& s, double rate, const std::vector<float>& x)
{
    EqualiserBand band;
    prepareAt (band, rate, s);
    const auto d = designFor (s, rate);
    return run (band, x, 4096, [&] (int) { return d; });
}

float peak (const std::vector<float>& x, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

// Largest step from one sample to the next: a click shows as a step far above what the
// signal itself makes.
float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float s = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        s = std::max (s, std::abs (x[i] - x[i - 1]));
    return s;
}

double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

struct Jump
{
    const char* name;
    Setting from, to;
};

// The worst jumps across the ranges: corner to corner with the sharpest and the broadest
// sections, resonances at the bottom of the range, gain from one end to the other, and
// switches between a pass shape and a peak.
const Jump jumps[] {
    { "HighPass20kToLowPass20", { Shape::highPass, 20000.0f, 10.0f, 0.0f }, { Shape::lowPass, 20.0f, 10.0f, 0.0f } },
    { "LowPass20ToHighPass20k", { Shape::lowPass, 20.0f, 10.0f, 0.0f }, { Shape::highPass, 20000.0f, 10.0f, 0.0f } },
    { "HighPass20To20k", { Shape::highPass, 20.0f, 10.0f, 0.0f }, { Shape::highPass, 20000.0f, 10.0f, 0.0f } },
    { "PeakQ01To10", { Shape::peak, 1000.0f, 0.1f, 18.0f }, { Shape::peak, 1000.0f, 10.0f, 18.0f } },
    { "PeakQ10To01", { Shape::peak, 60.0f, 10.0f, 18.0f }, { Shape::peak, 60.0f, 0.1f, 18.0f } },
    { "GainMinus18To18", { Shape::peak, 100.0f, 4.0f, -18.0f }, { Shape::peak, 100.0f, 4.0f, 18.0f } },
    { "Gain18ToMinus18", { Shape::peak, 100.0f, 4.0f, 18.0f }, { Shape::peak, 100.0f, 4.0f, -18.0f } },
    { "LowPass8kToLowPass20Q01", { Shape::lowPass, 8000.0f, 0.707f, 0.0f }, { Shape::lowPass, 20.0f, 0.1f, 0.0f } },
    { "LowPass20kToPeak30", { Shape::lowPass, 20000.0f, 10.0f, 0.0f }, { Shape::peak, 30.0f, 10.0f, 18.0f } },
    { "Peak20ToLowPass20", { Shape::peak, 20.0f, 10.0f, 18.0f }, { Shape::lowPass, 20.0f, 10.0f, 0.0f } },
};

struct Material
{
    const char* name;
    std::vector<float> (*make) (int numSamples, double rate);
};

const Material materials[] {
    { "Noise", [] (int n, double) { return testsignals::whiteNoise (n, 0.1f, 7); } },
    // Low enough to sit near the resonances at the bottom of the range, where a section
    // started from rest beats against the tone.
    { "Sine50Hz", [] (int n, double rate) { return testsignals::sine (n, 50.0, rate, 0.5f); } },
};
} // namespace

// After any change the output stays within 1 dB of the larger of the two steady outputs
// for the same input, at every rate and block length.
TEST (EqualiserBandGlide, WorstJumpsStayWithinTheLargerSteadyResponse)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& material : materials)
        {
            // Two seconds bring the slowest section (a +18 dB peak at 20 Hz, Q 10) to steady
            // state before the change; the half second after it is judged.
            const auto change = (size_t) (2.0 * rate);
            const auto end = change + (size_t) (0.5 * rate);
            const auto x = material.make ((int) end, rate);

            for (const auto& jump : jumps)
            {
                const auto before = steady (jump.from, rate, x);
                const auto after = steady (jump.to, rate, x);
                const float bound = std::max (peak (before, change, end), peak (after, change, end));
                const auto from = designFor (jump.from, rate), to = designFor (jump.to, rate);

                for (int blockLength : { 1, 64, 512, 4096 })
                {
                    EqualiserBand band;
                    prepareAt (band, rate, jump.from);
                    // The change arrives at the first block start at or after `change`.
                    const auto y = run (band, x, blockLength, [&] (int start) { return (size_t) start < change ? from : to; });
                    const auto changedAt = (size_t) ((change + (size_t) blockLength - 1) / (size_t) blockLength * (size_t) blockLength);
                    EXPECT_LT (decibels (peak (y, changedAt, end) / bound), 1.0)
                        << jump.name << ", " << material.name << ", " << rate << " Hz, blocks of " << blockLength;
                }
            }
        }
}

// Automation moving a band across its whole range within a second: a design per block,
// no step in the output beyond what the steady output at either end makes.
TEST (EqualiserBandGlide, FastAutomationSweepsDoNotClick)
{
    struct Sweep
    {
        const char* name;
        Setting (*at) (double t); // t from 0 to 1
    };
    const Sweep sweeps[] {
        { "HighPassFrequency", [] (double t) { return Setting { Shape::highPass, 20.0f * (float) std::pow (1000.0, t), 0.707f, 0.0f }; } },
        { "PeakGain", [] (double t) { return Setting { Shape::peak, 1000.0f, 1.0f, (float) (-18.0 + 36.0 * t) }; } },
    };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // A low tone changes little from one sample to the next, so a click stands out.
        const auto x = testsignals::sine ((int) (2.0 * rate), 40.0, rate, 0.5f);
        const auto sweepStart = (size_t) (0.5 * rate), sweepEnd = (size_t) (1.5 * rate);
        const auto at = [&] (size_t i) { return juce::jlimit (0.0, 1.0, (double) ((int) i - (int) sweepStart) / (double) (sweepEnd - sweepStart)); };

        for (const auto& sweep : sweeps)
        {
            const auto settle = (size_t) (0.25 * rate);
            const float steadyStep = std::max (largestStep (steady (sweep.at (0.0), rate, x), settle, x.size()),
                                               largestStep (steady (sweep.at (1.0), rate, x), settle, x.size()));
            for (int blockLength : { 1, 64, 512, 4096 })
            {
                EqualiserBand band;
                prepareAt (band, rate, sweep.at (0.0));
                const auto y = run (band, x, blockLength, [&] (int start) { return designFor (sweep.at (at ((size_t) start)), rate); });
                EXPECT_LT (decibels (largestStep (y, settle, y.size()) / steadyStep), 1.0)
                    << sweep.name << ", " << rate << " Hz, blocks of " << blockLength;
            }
        }
    }
}

// A band told the same design again and again is exactly the framework's filter; so is a
// band at rest after prepare, which takes a new design at once.
TEST (EqualiserBandGlide, UnchangedDesignIsExactlyTheFrameworkFilter)
{
    constexpr double rate = 48000.0;
    const auto x = testsignals::whiteNoise (20000, 0.3f, 3);
    const auto design = designFor ({ Shape::peak, 700.0f, 3.0f, 9.0f }, rate);

    juce::dsp::IIR::Filter<float> reference (new juce::dsp::IIR::Coefficients<float> (design.b0, design.b1, design.b2, 1.0f, design.a1, design.a2));
    auto expected = x;
    for (int start = 0; start < (int) x.size(); start += 333)
    {
        float* channel = expected.data() + start;
        juce::dsp::AudioBlock<float> block (&channel, 1, (size_t) std::min (333, (int) x.size() - start));
        reference.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    EqualiserBand band;
    band.prepare (rate);
    band.setDesign (designFor ({ Shape::lowPass, 300.0f, 1.0f, 0.0f }, rate)); // replaced before any sample
    const auto y = run (band, x, 333, [&] (int) { return design; });
    EXPECT_FALSE (band.isGliding());
    EXPECT_EQ (y, expected);
}

// Designs arriving during a glide: only the newest waits and the band ends exactly on it; a
// reset ends every glide at once.
TEST (EqualiserBandGlide, EndsExactlyOnTheNewestDesign)
{
    constexpr double rate = 44100.0;
    const auto noise = testsignals::whiteNoise (44100, 0.3f, 4);
    const auto boost = designFor ({ Shape::peak, 2000.0f, 2.0f, 12.0f }, rate);
    const auto cut = designFor ({ Shape::peak, 500.0f, 1.0f, -6.0f }, rate);
    const auto flat = designFor ({ Shape::peak, 900.0f, 5.0f, 0.0f }, rate); // b = a: passes exactly

    EqualiserBand band;
    prepareAt (band, rate, { Shape::lowPass, 5000.0f, 0.707f, 0.0f });
    auto warm = noise;
    band.process (warm.data(), 1000);

    band.setDesign (boost);
    ASSERT_TRUE (band.isGliding());
    band.process (warm.data(), 10);
    band.setDesign (cut);
    band.setDesign (flat);
    EXPECT_EQ (band.targetDesign(), flat);

    auto y = noise;
    band.process (y.data(), (int) y.size());
    EXPECT_FALSE (band.isGliding());
    EXPECT_EQ (band.design(), flat);
    EXPECT_TRUE (std::equal (y.end() - 1000, y.end(), noise.end() - 1000)) << "a flat band must pass exactly after the glide";

    band.setDesign (cut);
    band.process (y.data(), 10);
    band.setDesign (boost);
    band.reset();
    EXPECT_FALSE (band.isGliding());
    EXPECT_EQ (band.design(), boost);
}

// Bands in series give the samples of each band run in turn, to the bit: at rest, where they
// run together, and while one glides; for every number of bands and odd block lengths.
TEST (EqualiserBandSeries, SameAsBandAfterBand)
{
    constexpr double rate = 48000.0;
    const auto x = testsignals::whiteNoise (30000, 0.3f, 5);
    const Setting settings[] = { { Shape::highPass, 80.0f, 0.7f, 0.0f }, { Shape::peak, 700.0f, 3.0f, 9.0f },
                                 { Shape::peak, 3000.0f, 1.0f, -6.0f }, { Shape::lowPass, 9000.0f, 0.7f, 0.0f } };
    const Setting changed { Shape::peak, 1200.0f, 8.0f, -12.0f };
    const int blockLengths[] = { 333, 1, 512, 4096, 77 };

    for (int numBands = 0; numBands <= 4; ++numBands)
    {
        std::array<EqualiserBand, 4> together, inTurn;
        std::array<EqualiserBand*, 4> series {};
        for (int b = 0; b < numBands; ++b)
        {
            prepareAt (together[(size_t) b], rate, settings[b]);
            prepareAt (inTurn[(size_t) b], rate, settings[b]);
            series[(size_t) b] = &together[(size_t) b];
        }

        auto a = x, b = x;
        int block = 0;
        for (int start = 0; start < (int) x.size(); ++block)
        {
            const int n = std::min (blockLengths[block % 5], (int) x.size() - start);
            if (numBands > 1 && block == 7) // a glide through the rest of the run
            {
                together[1].setDesign (designFor (changed, rate));
                inTurn[1].setDesign (designFor (changed, rate));
            }
            EqualiserBand::processInSeries (series.data(), numBands, a.data() + start, n);
            for (int k = 0; k < numBands; ++k)
                inTurn[(size_t) k].process (b.data() + start, n);
            start += n;
        }
        EXPECT_EQ (a, b) << numBands << " bands";
    }
}

// Four bands at rest in series against four of the framework's filters band after band, on
// an impulse that decays into silence in short blocks: the states fall to where the
// framework rounds them to zero at the end of a block, and must be rounded at the same place.
TEST (EqualiserBandSeries, DecayIntoSilenceIsTheFrameworkFilters)
{
    constexpr double rate = 48000.0;
    const Setting settings[] = { { Shape::highPass, 30.0f, 0.7f, 0.0f }, { Shape::peak, 40.0f, 10.0f, 18.0f },
                                 { Shape::peak, 5000.0f, 0.5f, -9.0f }, { Shape::lowPass, 15000.0f, 2.0f, 0.0f } };
    std::vector<float> x (200000, 0.0f);
    x[10] = 1.0f;
    x[100000] = -1.0e-3f;

    std::array<juce::dsp::IIR::Filter<float>, 4> reference;
    std::array<EqualiserBand, 4> bands;
    std::array<EqualiserBand*, 4> series {};
    for (size_t b = 0; b < 4; ++b)
    {
        const auto d = designFor (settings[b], rate);
        reference[b].coefficients = new juce::dsp::IIR::Coefficients<float> (d.b0, d.b1, d.b2, 1.0f, d.a1, d.a2);
        prepareAt (bands[b], rate, settings[b]);
        series[b] = &bands[b];
    }
    EqualiserBand single;
    prepareAt (single, rate, settings[1]);
    juce::dsp::IIR::Filter<float> singleReference (new juce::dsp::IIR::Coefficients<float> (*reference[1].coefficients));

    auto expected = x, y = x, expectedSingle = x, ySingle = x;
    for (int start = 0, block = 0; start < (int) x.size(); ++block)
    {
        const int n = std::min (block % 3 == 0 ? 7 : 64, (int) x.size() - start);
        for (auto* filter : { &reference[0], &reference[1], &reference[2], &reference[3], &singleReference })
        {
            float* channel = (filter == &singleReference ? expectedSingle.data() : expected.data()) + start;
            juce::dsp::AudioBlock<float> audio (&channel, 1, (size_t) n);
            filter->process (juce::dsp::ProcessContextReplacing<float> (audio));
        }
        EqualiserBand::processInSeries (series.data(), 4, y.data() + start, n);
        single.process (ySingle.data() + start, n);
        start += n;
    }
    EXPECT_EQ (y, expected);
    EXPECT_EQ (ySingle, expectedSingle);
    EXPECT_TRUE (std::all_of (y.end() - 1000, y.end(), [] (float v) { return v == 0.0f; })) << "the states must have reached zero";
}
