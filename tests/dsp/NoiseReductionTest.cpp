#include <gtest/gtest.h>

#include "dsp/NoiseLearning.h"
#include "dsp/NoiseReduction.h"
#include "dsp/SharedTables.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

namespace
{
constexpr double rate = 48000.0;
} // namespace

//==============================================================================
// The gain rule frame by frame, on a reducer with a given profile.
namespace
{
std::vector<float> hearingThresholdAt (double sampleRate)
{
    std::vector<float> t ((size_t) NoiseReducer::numBins);
    for (int k = 0; k < NoiseReducer::numBins; ++k)
        t[(size_t) k] = noiselearning::hearingThresholdMagnitude ((float) k * (float) (sampleRate / 2048));
    return t;
}

std::vector<float> magnitudesOf (const std::vector<float>& spectrum)
{
    std::vector<float> m ((size_t) NoiseReducer::numBins);
    for (int k = 0; k < NoiseReducer::numBins; ++k)
        m[(size_t) k] = std::hypot (spectrum[(size_t) (2 * k)], spectrum[(size_t) (2 * k + 1)]);
    return m;
}

// A reducer with the inputs the engine gives it besides the frame.
struct Reducer
{
    Reducer() { reducer.prepare (rate); }

    // Runs the stage on `spectrum` (masking threshold first, as the engine does) and
    // returns the reduced spectrum.
    std::vector<float> run (const std::vector<float>& spectrum, float amount, bool delta = false)
    {
        const auto magnitudes = magnitudesOf (spectrum);
        reducer.computeMaskingThreshold (magnitudes.data());
        auto out = spectrum;
        const NoiseReducer::Frame frame { magnitudes.data(), profile.data(), hearingThreshold.data(), transient, envelope };
        reducer.process (out.data(), frame, amount, delta);
        return out;
    }

    // The factor applied to each bin.
    std::vector<float> applyGain (const std::vector<float>& spectrum, float amount, bool delta = false)
    {
        const auto out = run (spectrum, amount, delta);
        std::vector<float> gains ((size_t) NoiseReducer::numBins);
        for (int k = 0; k < NoiseReducer::numBins; ++k)
        {
            const int i = std::abs (spectrum[(size_t) (2 * k)]) > std::abs (spectrum[(size_t) (2 * k + 1)]) ? 2 * k : 2 * k + 1;
            gains[(size_t) k] = out[(size_t) i] / spectrum[(size_t) i];
        }
        return gains;
    }

    NoiseReducer reducer;
    std::vector<float> profile = std::vector<float> ((size_t) NoiseReducer::numBins, 1.0f);
    std::vector<float> hearingThreshold = hearingThresholdAt (rate);
    float transient = 0.0f, envelope = 0.0f;
};

class GainRule : public ::testing::Test
{
protected:
    // A frame whose bins are complex Gaussian with the power of the profile (1).
    std::vector<float> noiseFrame()
    {
        std::normal_distribution<float> d (0.0f, std::sqrt (0.5f));
        std::vector<float> s (2 * NoiseReducer::numBins);
        for (auto& v : s)
            v = d (rng);
        return s;
    }

    Reducer engine, twin;
    std::mt19937 rng { 21 };
};
} // namespace

TEST_F (GainRule, HalfAmountHalvesTheAttenuation)
{
    float lowest = 1.0f;
    for (int frame = 0; frame < 6; ++frame)
    {
        const auto s = noiseFrame();
        const auto full = engine.applyGain (s, 1.0f);
        const auto half = twin.applyGain (s, 0.5f);
        for (int k = 0; k < NoiseReducer::numBins; ++k)
        {
            ASSERT_NEAR (half[(size_t) k], 1.0f - 0.5f * (1.0f - full[(size_t) k]), 2e-6f) << "frame " << frame << " bin " << k;
            lowest = std::min (lowest, full[(size_t) k]);
        }
    }
    EXPECT_LT (lowest, 0.06f) << "the frames must reach the floor for the check to mean anything";
}

TEST_F (GainRule, BinsUpTo50HzPassUnchanged)
{
    const int limit = engine.reducer.lowBinLimit();
    EXPECT_EQ (limit, 2);
    EXPECT_EQ (noisereduction::lowBinLimitFor (44100.0), 2);
    EXPECT_EQ (noisereduction::lowBinLimitFor (96000.0), 1);

    double nextBinSum = 0.0;
    for (int frame = 0; frame < 20; ++frame)
    {
        const auto g = engine.applyGain (noiseFrame(), 1.0f);
        for (int k = 0; k <= limit; ++k)
            ASSERT_EQ (g[(size_t) k], 1.0f) << "bin " << k;
        nextBinSum += g[(size_t) limit + 1];
    }
    EXPECT_LT (nextBinSum / 20.0, 0.5);
}

TEST_F (GainRule, StrongOnsetLiftsEveryGainToAQuarter)
{
    const auto s = noiseFrame();
    engine.transient = 1.0f;
    const auto lifted = engine.applyGain (s, 1.0f);
    const auto plain = twin.applyGain (s, 1.0f);

    EXPECT_LT (*std::min_element (plain.begin(), plain.end()), 0.1f);
    for (int k = 0; k < NoiseReducer::numBins; ++k)
        ASSERT_GE (lifted[(size_t) k], 0.25f - 1e-6f) << "bin " << k;
}

TEST_F (GainRule, InaudibleNoiseIsLeftAloneExceptInTheDeltaMonitor)
{
    // Noise far under the hearing threshold in absolute terms (and the recent input level
    // well above it): the relaxation lets it through, unless the delta monitor asks what
    // the gain rule itself would remove.
    for (auto* e : { &engine, &twin })
    {
        std::fill (e->profile.begin(), e->profile.end(), 1.0e-5f);
        e->envelope = 0.5f;
    }
    std::vector<float> s = noiseFrame();
    for (auto& v : s)
        v *= 1.0e-5f;

    const int limit = engine.reducer.lowBinLimit();
    const auto normal = engine.applyGain (s, 1.0f);
    const auto delta = twin.applyGain (s, 1.0f, true);
    int relaxed = 0, reducedInDelta = 0;
    for (int k = limit + 1; k < NoiseReducer::numBins; ++k)
    {
        relaxed += normal[(size_t) k] == 1.0f;
        reducedInDelta += delta[(size_t) k] < 0.5f;
    }
    EXPECT_EQ (relaxed, NoiseReducer::numBins - limit - 1);
    EXPECT_GT (reducedInDelta, 500);

    // In the delta monitor with the amount at 0 the stage changes nothing.
    const auto untouched = twin.applyGain (s, 0.0f, true);
    for (float g : untouched)
        ASSERT_EQ (g, 1.0f);
}

TEST_F (GainRule, MaskingSpreadsTenDecibelsPerBarkUpAndTwentySevenDown)
{
    auto& r = engine.reducer;
    std::vector<float> magnitudes ((size_t) NoiseReducer::numBins, 0.0f);
    const int band = 10;
    magnitudes[(size_t) r.barkBandFirst (band)] = 100.0f;
    r.computeMaskingThreshold (magnitudes.data());

    auto at = [&] (int b) { return r.maskingThreshold()[(size_t) r.barkBandFirst (b)]; };
    EXPECT_NEAR (at (band), 100.0f, 1e-3f);
    EXPECT_NEAR (at (band + 1), 100.0f * std::pow (10.0f, -0.48f), 1e-3f);   // 10 dB per Bark on 0.96 Bark, halved for magnitude
    EXPECT_NEAR (at (band - 1), 100.0f * std::pow (10.0f, -1.296f), 1e-3f);  // 27 dB per Bark
    EXPECT_EQ (r.maskingThreshold()[0], 0.0f);
}

//==============================================================================
// The stage computes the rule in vectorised passes with polynomial exp, log2 and log10.
// Against the rule evaluated bin by bin with the library functions, from the same state,
// it may differ only by rounding: every branch (floor or gain, onset, relaxations, the
// ends of the exponential-integral table) must come out the same.
namespace
{
struct RuleState
{
    std::vector<float> smoothedSnr, previousGain, previousMagnitude;
};

// The rule bin by bin; returns the factor applied to each bin and advances `state`.
std::vector<float> referenceRule (const Reducer& e, const std::vector<float>& magnitude, RuleState& state,
                                  float noiseAmount, bool delta)
{
    const auto& r = e.reducer;
    const float alpha = r.decisionDirectedSmoothing(), s = r.snrSmoothing();
    const float t = std::min (0.25f, e.transient);
    const float envelopeLevel = 0.01f * e.envelope;
    std::vector<float> applied ((size_t) NoiseReducer::numBins);

    for (size_t k = 0; k < applied.size(); ++k)
    {
        const float x = magnitude[k], noise = e.profile[k];
        const float noisePower = noise * noise + 1e-12f;
        const float gamma = x * x / noisePower;
        const float smoothed = (1.0f - s) * gamma + s * state.smoothedSnr[k];
        state.smoothedSnr[k] = smoothed;

        const float cleaned = state.previousGain[k] * state.previousMagnitude[k];
        const float predicted = alpha * cleaned * cleaned / noisePower;
        float xi = std::max (gamma - 1.0f, 0.0f);
        if (! (gamma > 5.0f * (predicted + 1.0f)))
            xi = (1.0f - alpha) * xi + predicted;

        const float w = xi / (xi + 1.0f);
        const float gain = w * std::exp (0.5f * expIntegral (w * gamma));
        const float ceiling = r.floorCeiling()[k];
        float floor = 0.05f;
        if (ceiling > 0.05f && smoothed > 1.0f)
            floor += (ceiling - 0.05f) * (smoothed >= 10.0f ? 1.0f : std::log10 (smoothed));
        float g = floor > gain ? floor : std::min (1.0f, gain);
        if ((int) k <= r.lowBinLimit())
            g = 1.0f;

        float lifted = g * (1.0f - t) + t;
        if (! delta && envelopeLevel > noise)
        {
            lifted += (1.0f - lifted) * juce::jlimit (0.0f, 1.0f, (e.hearingThreshold[k] / (noise + 1e-10f) - 2.0f) * 0.25f);
            if (smoothed >= 3.0f)
                lifted += (1.0f - lifted) * juce::jlimit (0.0f, 1.0f, (r.maskingThreshold()[k] / (noise + 1e-10f) - 4.0f) * 0.1f);
        }

        applied[k] = (! delta || noiseAmount > 1e-6f) ? 1.0f - (1.0f - lifted) * noiseAmount : 1.0f;
        state.previousGain[k] = lifted;
        state.previousMagnitude[k] = x;
    }
    return applied;
}
} // namespace

TEST_F (GainRule, VectorisedPassesAgreeWithTheRuleBinByBin)
{
    struct Case
    {
        const char* name;
        float amount;
        bool delta;
        float transient;
        float envelope;
        float noiseLevel;   // profile value and noise scale of the frames
        bool extremes;      // zero profile bins, silent bins and huge bins
    };
    const Case cases[] = {
        { "noise at the profile", 1.0f, false, 0.0f, 0.0f, 1.0f, false },
        { "half amount during an onset", 0.5f, false, 0.6f, 0.0f, 1.0f, false },
        { "delta monitor", 1.0f, true, 0.1f, 0.5f, 1.0e-5f, false },
        { "delta monitor at amount 0", 0.0f, true, 0.0f, 0.0f, 1.0f, false },
        { "inaudible and masked noise", 0.8f, false, 0.0f, 0.5f, 1.0e-5f, false },
        { "zero profile, silence and huge bins", 1.0f, false, 0.0f, 0.02f, 1.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Reducer e;
        std::fill (e.profile.begin(), e.profile.end(), c.noiseLevel);
        if (c.extremes)
            for (size_t k = 40; k < e.profile.size(); k += 7)
                e.profile[k] = 0.0f;

        // Smoothed SNRs below 1, between 1 and 10 (the floor's logarithm) and above, and on
        // both sides of 3 (the masking relaxation): steady bins at those SNRs, long enough
        // for the 2-second smoothing to settle on them.
        std::vector<float> steady (2 * NoiseReducer::numBins);
        for (int k = 0; k < NoiseReducer::numBins; ++k)
            steady[(size_t) (2 * k)] = c.noiseLevel * std::sqrt (0.5f + 0.5f * (float) (k % 40));
        for (int frame = 0; frame < 1200; ++frame)
            e.run (steady, c.amount, c.delta);
        e.transient = c.transient;
        e.envelope = c.envelope;

        // Frames that rise and fall around the profile, so that the floor, the onset rule
        // and the decision-directed memory all take both ways somewhere.
        for (int frame = 0; frame < 8; ++frame)
        {
            const float level = c.noiseLevel * (frame % 4 == 3 ? 6.0f : 1.0f + 0.3f * (float) frame);
            auto spectrum = noiseFrame();
            for (size_t i = 0; i < spectrum.size(); ++i)
                spectrum[i] *= level * (1.0f + 3.0f * (float) ((i / 2) % 5 == 0));
            if (c.extremes)
                for (size_t k = 30; k < NoiseReducer::numBins; k += 11)
                {
                    const float v = k % 2 == 0 ? 0.0f : 1.0e30f;
                    spectrum[2 * k] = v;
                    spectrum[2 * k + 1] = -v;
                }

            const auto magnitudes = magnitudesOf (spectrum);
            e.reducer.computeMaskingThreshold (magnitudes.data());
            RuleState state { e.reducer.smoothedSnr(), e.reducer.previousGain(), e.reducer.previousMagnitude() };
            if (frame == 0)
            {
                const auto& snr = state.smoothedSnr;
                ASSERT_LT (*std::min_element (snr.begin(), snr.end()), 1.0f);
                ASSERT_GT (*std::max_element (snr.begin(), snr.end()), 10.0f);
            }
            const auto expected = referenceRule (e, magnitudes, state, c.amount, c.delta);

            auto out = spectrum;
            const NoiseReducer::Frame inputs { magnitudes.data(), e.profile.data(), e.hearingThreshold.data(), e.transient, e.envelope };
            e.reducer.process (out.data(), inputs, c.amount, c.delta);

            for (int k = 0; k < NoiseReducer::numBins; ++k)
            {
                const auto kk = (size_t) k;
                for (int part = 0; part < 2; ++part)
                {
                    const float in = spectrum[(size_t) (2 * k + part)];
                    ASSERT_NEAR (out[(size_t) (2 * k + part)], in * expected[kk], 2e-6f * std::abs (in))
                        << "frame " << frame << " bin " << k;
                }
                ASSERT_NEAR (e.reducer.previousGain()[kk], state.previousGain[kk], 2e-6f) << "frame " << frame << " bin " << k;
                ASSERT_EQ (e.reducer.smoothedSnr()[kk], state.smoothedSnr[kk]) << "frame " << frame << " bin " << k;
                ASSERT_EQ (e.reducer.previousMagnitude()[kk], state.previousMagnitude[kk]);
            }
        }
    }
}

TEST (NoiseReductionTables, BarkBandsTileTheSpectrum)
{
    NoiseReducer r;
    r.prepare (48000.0);
    EXPECT_EQ (r.barkBandFirst (0), 1);
    for (int j = 1; j < NoiseReducer::numBarkBands; ++j)
        EXPECT_EQ (r.barkBandFirst (j), r.barkBandLast (j - 1) + 1) << "band " << j;
    EXPECT_LE (r.barkBandLast (24), 1024);
    EXPECT_NEAR (noisereduction::barkRate (1000.0f), 8.51f, 0.01f);

    // At 22.05 kHz the spectrum ends near 22.9 Bark: the top band has no bin.
    r.prepare (22050.0);
    EXPECT_EQ (r.barkBandFirst (24), 1025);
    EXPECT_EQ (r.barkBandLast (24), 1025);
    const std::vector<float> ones ((size_t) NoiseReducer::numBins, 1.0f);
    r.computeMaskingThreshold (ones.data());
    EXPECT_GT (r.maskingThreshold()[1024], 0.0f);

    const std::pair<float, float> ceilings[] = { { 1000.0f, 0.05f }, { 3000.0f, 0.05f }, { 5500.0f, 0.2f }, { 8000.0f, 0.35f }, { 15000.0f, 0.35f } };
    for (auto [f, c] : ceilings)
        EXPECT_NEAR (noisereduction::floorCeilingAt (f), c, 1e-6f) << f;
}
