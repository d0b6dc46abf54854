#include <gtest/gtest.h>

#include "dsp/CoarseMedian.h"
#include "dsp/ResonanceSuppression.h"
#include "dsp/SpectralEngine.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <complex>
#include <random>
#include <tuple>

namespace
{
constexpr int numBins = SpectralEngine::numBins;

// Runs the stage on a fixed magnitude spectrum, frame after frame: the detector reads
// `magnitudes`, the stage scales a spectrum whose bins carry those magnitudes.
struct Stage
{
    ResonanceSuppressor stage;
    std::vector<float> magnitudes = std::vector<float> ((size_t) numBins, 1.0f);
    std::vector<float> noiseProfile = std::vector<float> ((size_t) numBins, 0.0f);
    bool profileReady = false;
    float low, high;

    explicit Stage (double rate = 44100.0, float lowEdge = 200.0f, float highEdge = 8000.0f)
        : low (lowEdge), high (highEdge)
    {
        stage.prepare (rate);
    }

    std::vector<float> inputSpectrum() const
    {
        std::vector<float> s ((size_t) SpectralEngine::spectrumFloats, 0.0f);
        for (int k = 0; k < numBins; ++k)
        {
            s[(size_t) (2 * k)] = 0.6f * magnitudes[(size_t) k];
            s[(size_t) (2 * k + 1)] = -0.8f * magnitudes[(size_t) k];
        }
        return s;
    }

    // Returns the last frame's output spectrum.
    std::vector<float> run (int frames, float amount = 1.0f, float transient = 0.0f)
    {
        std::vector<float> s;
        for (int f = 0; f < frames; ++f)
        {
            s = inputSpectrum();
            stage.process (s.data(), { magnitudes.data(), noiseProfile.data(), profileReady }, amount, transient, low, high);
        }
        return s;
    }

    // Flat spectrum with a valley around `bin` that fills more than half of the bin's narrow
    // neighbourhood but less than half of its wide one: local contrast there is near 1.
    void valleyWithPeak (int bin, float valleyLevel, float peakRatio)
    {
        const int w = resonancerules::narrowHalfWidth (bin);
        const int half = (3 * w + 3) / 4;
        std::fill (magnitudes.begin(), magnitudes.end(), 1.0f);
        for (int k = bin - half; k <= bin + half; ++k)
            magnitudes[(size_t) k] = valleyLevel;
        magnitudes[(size_t) bin] = valleyLevel * peakRatio;
    }

    float binGain (const std::vector<float>& out, int k) const
    {
        return std::hypot (out[(size_t) (2 * k)], out[(size_t) (2 * k + 1)]) / magnitudes[(size_t) k];
    }
};

float db (float g) { return 20.0f * std::log10 (g); }
} // namespace

TEST (ResonanceRules, NeighbourhoodWidthsAndRangeWeight)
{
    for (auto [bin, w] : std::vector<std::pair<int, int>> { { 0, 3 }, { 19, 3 }, { 20, 4 }, { 24, 4 }, { 25, 5 }, { 239, 47 }, { 240, 48 }, { 1024, 48 } })
        EXPECT_EQ (resonancerules::narrowHalfWidth (bin), w) << "bin " << bin;
    EXPECT_EQ (resonancerules::wideHalfWidth (30), 12);
    EXPECT_EQ (resonancerules::wideHalfWidth (1024), 96);

    struct Case { float f, lo, hi, expected; };
    for (const auto& c : { Case { 150.0f, 200.0f, 8000.0f, 0.0f },
                           Case { 158.8f, 200.0f, 8000.0f, 0.0f },
                           Case { 180.0f, 200.0f, 8000.0f, 21.2f / 41.2f },
                           Case { 200.0f, 200.0f, 8000.0f, 1.0f },
                           Case { 8000.0f, 200.0f, 8000.0f, 1.0f },
                           Case { 9000.0f, 200.0f, 8000.0f, 1.0f - 1000.0f / 2080.0f },
                           Case { 10080.0f, 200.0f, 8000.0f, 0.0f },
                           Case { 3000.0f, 5000.0f, 1000.0f, 0.0f } }) // low edge above high edge
        EXPECT_NEAR (resonancerules::rangeWeight (c.f, c.lo, c.hi), c.expected, 1e-4f) << "f " << c.f;
}

// The contrast scale from the sorted contrasts, as the rule states it.
TEST (ResonanceRules, ContrastScaleMatchesSortedPercentiles)
{
    struct Case { const char* name; std::function<float (int, std::mt19937&)> value; };
    const std::vector<Case> cases {
        { "noise near zero", [] (int, std::mt19937& r) { return std::normal_distribution<float> (0.0f, 0.05f) (r); } },
        { "many exactly at the limits", [] (int i, std::mt19937&) { return i % 10 == 0 ? 0.6f : (i % 2 == 0 ? 0.2f : -0.1f); } },
        { "median above 0.2", [] (int, std::mt19937& r) { return std::uniform_real_distribution<float> (0.1f, 0.5f) (r); } },
        { "only the top tenth high", [] (int i, std::mt19937& r) { return i % 8 == 0 ? 0.95f : std::uniform_real_distribution<float> (-0.2f, 0.1f) (r); } },
        { "infinities and extremes", [] (int i, std::mt19937&) { return i % 3 == 0 ? -std::numeric_limits<float>::infinity() : (i % 3 == 1 ? 1.0f : 0.0f); } },
    };

    constexpr int n = 1025;
    std::mt19937 rng (3);
    for (const auto& c : cases)
    {
        std::vector<float> contrast (n), scratch (n);
        for (int i = 0; i < n; ++i)
            contrast[(size_t) i] = c.value (i, rng);
        const auto before = contrast;

        auto sorted = contrast;
        std::sort (sorted.begin(), sorted.end());
        const float expectedBase = std::max (0.2f, sorted[512]);
        const float expectedSpan = std::max (0.1f, std::max (expectedBase + 0.4f, sorted[922]) - expectedBase);

        float base = -1.0f, span = -1.0f;
        resonancerules::contrastScale (contrast.data(), n, scratch.data(), base, span);
        EXPECT_EQ (base, expectedBase) << c.name;
        EXPECT_EQ (span, expectedSpan) << c.name;
        EXPECT_EQ (contrast, before) << c.name << ": the contrasts stay in bin order";
    }
}

// The buckets of two medians vouch for a contrast only when it really is that low, as the
// stage computes it; and they do vouch for most medians that lie close together.
TEST (ResonanceRules, BucketBoundsNeverVouchForAHigherContrast)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng (29);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto anyFloat = [&] {
        const float specials[] = { 0.0f, -0.0f, 1.0e-45f, 1.17549435e-38f, 3.4e38f, inf, -inf, nan, -1.0f };
        return unit (rng) < 0.1f ? specials[rng() % std::size (specials)]
                                 : std::ldexp (1.0f + unit (rng), (int) (rng() % 300) - 150);
    };

    int vouchedBase = 0, vouchedTop = 0, close = 0;
    for (int i = 0; i < 400000; ++i)
    {
        // Mostly pairs within a few per cent or a few octaves of each other, where the bounds
        // are decided; some wholly unrelated, special or tiny.
        const float narrow = anyFloat();
        float wide = narrow * std::exp2 (unit (rng) * 2.5f - 1.25f);
        if (i % 4 == 0)
            wide = narrow * (1.0f + 0.3f * (unit (rng) - 0.5f));
        if (i % 7 == 0)
            wide = anyFloat();
        float contrast = (wide - narrow) / (wide + 1e-10f);
        contrast = contrast == contrast ? contrast : 0.0f;

        const int nb = CoarseMedian::bucketOf (narrow), wb = CoarseMedian::bucketOf (wide);
        if (resonancerules::contrastSurelyAtMostBase (nb, wb))
        {
            ++vouchedBase;
            ASSERT_LE (contrast, resonancerules::lowestContrastBase) << narrow << " " << wide;
        }
        if (resonancerules::contrastSurelyAtMostTop (nb, wb))
        {
            ++vouchedTop;
            ASSERT_LE (contrast, resonancerules::lowestContrastTop) << narrow << " " << wide;
        }
        close += (i % 4 == 0) ? 1 : 0;
    }
    EXPECT_GT (vouchedBase, close / 2);
    EXPECT_GT (vouchedTop, 100000);
}

// The same at the edges of the buckets, where the bounds are tightest: the smallest and the
// largest value of every bucket near zero, the smallest normal floats, 1, the largest finite
// floats, negatives and non-finite values, in every pairing.
TEST (ResonanceRules, BucketBoundsHoldAtTheBucketEdges)
{
    const auto fromBits = [] (std::uint32_t u) { float v; std::memcpy (&v, &u, sizeof v); return v; };
    const auto valuesOf = [&] (int bucket) -> std::vector<float> {
        const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
        if (bucket == 0)
            return { -0.0f, -1.0e-45f, -1.0f, -inf, -nan };
        if (bucket == CoarseMedian::nonFinite)
            return { inf, nan };
        const auto lowest = (std::uint32_t) (bucket - 1) << CoarseMedian::bucketShift;
        return { fromBits (lowest), fromBits (lowest + 1), fromBits (lowest + (1u << CoarseMedian::bucketShift) - 1) };
    };
    std::vector<int> buckets { 0, CoarseMedian::nonFinite };
    const int normal = CoarseMedian::firstNormal, one = CoarseMedian::bucketOf (1.0f);
    for (int b : { 1, 2, normal - 1, normal, normal + 1, normal + 4, one - 1, one, one + 1, one + 3, one + 4 })
        buckets.push_back (b);
    for (int b = CoarseMedian::lastFinite - 9; b <= CoarseMedian::lastFinite; ++b)
        buckets.push_back (b);

    for (int nb : buckets)
        for (int wb : buckets)
            for (float narrow : valuesOf (nb))
                for (float wide : valuesOf (wb))
                {
                    ASSERT_EQ (CoarseMedian::bucketOf (narrow), nb);
                    ASSERT_EQ (CoarseMedian::bucketOf (wide), wb);
                    float contrast = (wide - narrow) / (wide + 1e-10f);
                    contrast = contrast == contrast ? contrast : 0.0f;
                    if (resonancerules::contrastSurelyAtMostBase (nb, wb))
                    {
                        ASSERT_LE (contrast, resonancerules::lowestContrastBase) << narrow << " " << wide;
                    }
                    if (resonancerules::contrastSurelyAtMostTop (nb, wb))
                    {
                        ASSERT_LE (contrast, resonancerules::lowestContrastTop) << narrow << " " << wide;
                    }
                }
}

// Outside its range the stage knows only the buckets of the medians, unless they cannot
// settle the contrast scale; either way the gains inside the range are those of a stage
// that computes every median (its range covers every bin). Spectra: noise, which the buckets
// settle, and deep notches outside the range, which they cannot (the scale is then not the
// lowest: the notches change the gain of the peaks in the range).
TEST (ResonanceSuppression, BucketsOutsideTheRangeGiveTheGainsOfEveryMedian)
{
    std::mt19937 rng (31);
    std::vector<float> noise ((size_t) numBins);
    for (auto& v : noise)
        v = std::abs (std::normal_distribution<float> (0.0f, 1.0f) (rng)) + 0.05f;
    // A peak in a valley (see valleyWithPeak): its contrast is high, so the scale sets its gain.
    auto peaks = noise;
    const int half = (3 * resonancerules::narrowHalfWidth (150) + 3) / 4;
    for (int k = 150 - half; k <= 150 + half; ++k)
        peaks[(size_t) k] *= 0.05f;
    peaks[150] *= 40.0f;
    auto notched = peaks;
    for (int centre : { 560, 680, 800, 920 })
        for (int k = centre - 32; k <= centre + 32; ++k)
            notched[(size_t) k] = 1.0e-3f;

    const auto gains = [] (const std::vector<float>& magnitudes, float low, float high, bool ready)
    {
        Stage st (44100.0, low, high);
        st.magnitudes = magnitudes;
        std::fill (st.noiseProfile.begin(), st.noiseProfile.end(), 0.8f);
        st.profileReady = ready;
        st.run (3, 0.9f);
        return st.stage.gains();
    };
    for (bool ready : { false, true })
        for (const auto* spectrum : { &noise, &peaks, &notched })
        {
            const auto partial = gains (*spectrum, 200.0f, 8000.0f, ready);
            const auto everyBin = gains (*spectrum, 20.0f, 20000.0f, ready);
            // Bins 10 .. 371 lie between 200 Hz and 8 kHz, where both ranges weigh 1.
            for (int k = 10; k <= 371; ++k)
                ASSERT_EQ (partial[(size_t) k], everyBin[(size_t) k]) << "bin " << k << (ready ? ", profile ready" : "");
        }
    EXPECT_NE (gains (peaks, 200.0f, 8000.0f, false)[150], gains (notched, 200.0f, 8000.0f, false)[150]);

    // Edges that move from frame to frame (always around bins 10 .. 371), on a spectrum that
    // alternates between the kinds above: the same gains there, frame after frame.
    Stage moving (44100.0), everyBin (44100.0, 20.0f, 20000.0f);
    const std::pair<float, float> edges[] = { { 200.0f, 8000.0f }, { 150.0f, 12000.0f }, { 210.0f, 8000.0f }, { 60.0f, 9000.0f } };
    for (int frame = 0; frame < 12; ++frame)
    {
        const auto* spectrum = frame % 3 == 0 ? &noise : (frame % 3 == 1 ? &notched : &peaks);
        moving.magnitudes = everyBin.magnitudes = *spectrum;
        std::tie (moving.low, moving.high) = edges[frame % 4];
        moving.run (1, 0.9f);
        everyBin.run (1, 0.9f);
        for (int k = 10; k <= 371; ++k)
            ASSERT_EQ (moving.stage.gains()[(size_t) k], everyBin.stage.gains()[(size_t) k]) << "frame " << frame << ", bin " << k;
    }
}

// A range above every bin weighs none of them: the gains only rise back towards 1.
TEST (ResonanceSuppression, RangeAboveEveryBinReleasesAllGains)
{
    Stage st (44100.0, 200.0f, 8000.0f);
    st.valleyWithPeak (150, 0.05f, 40.0f);
    st.run (20, 1.0f);
    const float pulled = st.stage.gains()[150];
    ASSERT_LT (pulled, 0.5f);

    st.low = 40000.0f;
    st.high = 60000.0f;
    st.run (1, 1.0f);
    EXPECT_FLOAT_EQ (st.stage.gains()[150], st.stage.release() * pulled + (1.0f - st.stage.release()));
    for (int k = 1; k < numBins - 1; ++k)
        EXPECT_GE (st.stage.gains()[(size_t) k], pulled) << k;
}

TEST (ResonanceSuppression, ToneInDeepValleyIsPulledDownTwentyDecibelsAndNothingElse)
{
    Stage st;
    const int tone = 93; // 2 kHz at 44.1 kHz
    st.valleyWithPeak (tone, 0.01f, 100.0f);
    st.magnitudes[0] = 50.0f;
    st.magnitudes[1024] = 50.0f;

    const auto out = st.run (80);
    EXPECT_NEAR (db (st.binGain (out, tone)), -20.0f, 0.05f);
    for (int k = 0; k < numBins; ++k)
        if (k != tone)
            EXPECT_LT (std::abs (db (st.binGain (out, k))), 1.5f) << "bin " << k;

    // DC and Nyquist are never touched.
    const auto in = st.inputSpectrum();
    for (size_t i : { 0u, 1u, 2048u, 2049u })
        EXPECT_EQ (out[i], in[i]);
}

TEST (ResonanceSuppression, ToneOverSmoothPinkSpectrumIsLeftAlone)
{
    Stage st;
    for (int k = 1; k < numBins; ++k)
        st.magnitudes[(size_t) k] = 1.0f / std::sqrt ((float) k);
    st.magnitudes[93] *= 100.0f;

    const auto out = st.run (20);
    EXPECT_EQ (out, st.inputSpectrum());
    for (float g : st.stage.gains())
        ASSERT_EQ (g, 1.0f);
}

// Steady-state gain of a bin `ratio` times its narrow median at full contrast and range.
class TargetGain : public ::testing::TestWithParam<std::pair<float, float>> {};

TEST_P (TargetGain, SettlesOnTarget)
{
    const auto [ratio, expected] = GetParam();
    Stage st;
    st.valleyWithPeak (93, 0.01f, ratio);
    st.run (120);
    EXPECT_NEAR (st.stage.gains()[93], expected, 2e-4f) << "ratio " << ratio;
}

INSTANTIATE_TEST_SUITE_P (Ratios, TargetGain,
                          ::testing::Values (std::pair { 1.1f, 1.0f },
                                             std::pair { 1.2f, 1.0f },
                                             std::pair { 1.35f, 1.0f / std::sqrt (1.125f) }, // half prominence
                                             std::pair { 1.5f, 0.8f },
                                             std::pair { 3.0f, 0.4f },
                                             std::pair { 20.0f, 0.1f })); // limit, not 0.06

// At 6144 Hz a bin is 3 Hz wide: bin 50 is 150 Hz, bin 60 is 180 Hz.
TEST (ResonanceSuppression, RangeFadesInBelowLowEdge)
{
    {
        Stage st (6144.0, 200.0f, 8000.0f);
        st.valleyWithPeak (50, 0.01f, 3.0f);
        const auto out = st.run (60);
        EXPECT_EQ (out, st.inputSpectrum()) << "150 Hz lies below 0.794 x 200 Hz";
    }
    {
        Stage st (6144.0, 200.0f, 8000.0f);
        st.valleyWithPeak (60, 0.01f, 3.0f);
        st.run (120);
        const double r = (180.0 - 0.794 * 200.0) / (200.0 - 0.794 * 200.0); // about 0.51
        EXPECT_NEAR (st.stage.gains()[60], std::pow (2.5, -r), 2e-4);
    }
}

TEST (ResonanceSuppression, GainFallsWithAttackAndRisesWithRelease)
{
    Stage st;
    st.valleyWithPeak (93, 0.01f, 3.0f); // target 0.4
    const float attack = st.stage.attack(), release = st.stage.release();
    ASSERT_LT (attack, release);

    float expected = 1.0f;
    for (int f = 0; f < 10; ++f)
    {
        st.run (1);
        expected = attack * expected + (1.0f - attack) * 0.4f;
        ASSERT_NEAR (st.stage.gains()[93], expected, 1e-5f) << "frame " << f;
    }

    // The peak now lies within a learned noise: target 1, reached with the release time.
    st.noiseProfile = st.magnitudes;
    st.profileReady = true;
    for (int f = 0; f < 10; ++f)
    {
        st.run (1);
        expected = release * expected + (1.0f - release);
        ASSERT_NEAR (st.stage.gains()[93], expected, 1e-5f) << "frame " << f;
    }
}

TEST (ResonanceSuppression, TransientPassesFrameWhileGainsKeepFollowing)
{
    Stage st;
    st.valleyWithPeak (93, 0.01f, 3.0f);
    auto out = st.run (1, 1.0f, 1.0f);
    EXPECT_EQ (out, st.inputSpectrum());
    const float g = st.stage.gains()[93];
    EXPECT_NEAR (g, st.stage.attack() + (1.0f - st.stage.attack()) * 0.4f, 1e-6f);

    out = st.run (1, 1.0f, 0.5f);
    const float next = st.stage.attack() * g + (1.0f - st.stage.attack()) * 0.4f;
    EXPECT_NEAR (st.binGain (out, 93), 0.5f * next + 0.5f, 1e-5f);
}

// With a learned profile the detector sees the signal relative to the noise: a peak that the
// noise itself has is no resonance.
TEST (ResonanceSuppression, DetectorUsesNoiseProfileWhenReady)
{
    Stage st;
    st.valleyWithPeak (93, 0.01f, 3.0f);
    for (int k = 0; k < numBins; ++k)
        st.noiseProfile[(size_t) k] = st.magnitudes[(size_t) k] / 4.0f;
    st.profileReady = true;

    const auto out = st.run (30);
    EXPECT_EQ (out, st.inputSpectrum());
    EXPECT_FLOAT_EQ (st.stage.detectorSpectrum()[93], 4.0f);
}

//==============================================================================
// Through the engine: the stage works on what is output, and only when switched on.
namespace
{
constexpr double rate = 44100.0;
constexpr double toneHz = 93.0 * rate / 2048.0;

// Noise with a 45 dB valley of +-300 Hz around the tone, plus the tone (periodic, 2^16 samples).
std::vector<float> toneInNoiseValley()
{
    constexpr int order = 16, n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> spectrum (2 * n, 0.0f);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> phase (0.0f, 6.2831855f);
    for (int k = 1; k < n / 2; ++k)
    {
        const double f = k * rate / n;
        const float level = std::abs (f - toneHz) < 300.0 ? 0.0056f : 1.0f;
        const auto c = std::polar (level, phase (rng));
        spectrum[(size_t) (2 * k)] = c.real();
        spectrum[(size_t) (2 * k + 1)] = c.imag();
    }
    fft.performRealOnlyInverseTransform (spectrum.data());
    std::vector<float> x ((size_t) n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) spectrum[(size_t) i] * spectrum[(size_t) i];
    const float scale = 0.1f / (float) std::sqrt (sum / n);
    const auto tone = testsignals::sine (n, toneHz, rate, 0.01f);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = spectrum[(size_t) i] * scale + tone[(size_t) i];
    return x;
}

std::vector<float> runEngine (SpectralEngine& e, std::vector<float> x, int block)
{
    for (size_t pos = 0; pos < x.size(); pos += (size_t) block)
    {
        float* ptr = x.data() + pos;
        juce::AudioBuffer<float> view (&ptr, 1, (int) std::min ((size_t) block, x.size() - pos));
        e.process (view, 0.0f);
    }
    return x;
}

// Power of x[from..from+len) in a band, by a plain DFT over the band's bins.
double bandPower (const std::vector<float>& x, size_t from, int len, double loHz, double hiHz)
{
    double total = 0.0;
    for (int k = (int) std::ceil (loHz * len / rate); k <= (int) (hiHz * len / rate); ++k)
    {
        std::complex<double> acc;
        const double w = -2.0 * juce::MathConstants<double>::pi * k / len;
        for (int i = 0; i < len; ++i)
            acc += (double) x[from + (size_t) i] * std::polar (1.0, w * i);
        total += std::norm (acc);
    }
    return total;
}
} // namespace

TEST (ResonanceSuppression, EngineAttenuatesToneInValleyOnlyWhenOn)
{
    auto x = toneInNoiseValley();
    auto twice = x;
    twice.insert (twice.end(), x.begin(), x.end());

    SpectralEngine off, zeroAmount, on;
    for (auto* e : { &off, &zeroAmount, &on })
        e->prepare (rate);
    zeroAmount.resoEnabled.store (true);
    zeroAmount.resoAmount.store (0.0f);
    on.resoEnabled.store (true);
    on.resoAmount.store (1.0f);

    const auto yOff = runEngine (off, twice, 441);
    EXPECT_EQ (runEngine (zeroAmount, twice, 441), yOff);
    for (float g : zeroAmount.resonance().gains())
        ASSERT_EQ (g, 1.0f);

    const auto yOn = runEngine (on, twice, 441);
    const size_t from = 65536 + 4096;
    const int len = 16384; // a whole number of tone periods is not needed: the tone bin dominates
    const double toneDrop = 10.0 * std::log10 (bandPower (yOn, from, len, toneHz - 3, toneHz + 3)
                                               / bandPower (yOff, from, len, toneHz - 3, toneHz + 3));
    EXPECT_LT (toneDrop, -15.0);
    for (auto [lo, hi] : { std::pair { 300.0, 1400.0 }, std::pair { 3000.0, 6000.0 }, std::pair { 9000.0, 15000.0 } })
        EXPECT_LT (std::abs (10.0 * std::log10 (bandPower (yOn, from, 4096, lo, hi) / bandPower (yOff, from, 4096, lo, hi))), 1.5)
            << lo << ".." << hi << " Hz";

    // Switched off, the smoothed gains stay where they were.
    const auto held = on.resonance().gains();
    ASSERT_NE (held, zeroAmount.resonance().gains());
    on.resoEnabled.store (false);
    runEngine (on, x, 512);
    EXPECT_EQ (on.resonance().gains(), held);

    on.reset();
    for (float g : on.resonance().gains())
        ASSERT_EQ (g, 1.0f);
}
