/*
 * Checks the resonance tracker at two levels: its separate rules on small hand-made arrays, and
 * its effect inside a whole engine on synthetic audio. The engine tests build a programme,
 * optionally add resonances, and render the same input through two engines that differ only in the
 * tracking switch. The renders are trimmed of latency, so input, clean programme and both outputs
 * line up sample for sample. What tracking removed is then the ratio of their short-time spectral
 * energies over the same chosen cells.
 */
#include <gtest/gtest.h>

#include "dsp/ResonanceTracker.h"
#include "dsp/SpectralEngine.h"
#include "signals/NoiseSignals.h"
#include "signals/ResonanceSignals.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace resonancetracking;
constexpr double rate = 48000.0;

TEST (ResonanceTrackingRules, AgesGrowWhileAbovePassToNeighboursAndDecayBelow)
{
    constexpr float frame = 0.01f;
    struct Case { bool above; float left, self, right, expected; };
    const Case cases[] {
        { true, 0.0f, 0.0f, 0.0f, 0.01f },  // a new peak starts ageing
        { true, 2.0f, 0.5f, 1.0f, 2.01f },  // the oldest neighbour's age follows a glide
        { true, 0.0f, 3.0f, 1.0f, 3.01f },
        { false, 5.0f, 1.0f, 5.0f, 0.97f }, // below: its own age, losing `decay` frames
        { false, 0.0f, 0.02f, 0.0f, 0.0f }, // never below 0
    };
    // With frames of 0.01 s and a decay of 3, the second row gives max (2.0, 0.5, 1.0) + 0.01 =
    // 2.01 and the fourth 1.0 - 3 * 0.01 = 0.97. The last would reach 0.02 - 0.03 = -0.01 and is
    // held at 0.
    for (const auto& c : cases)
        EXPECT_NEAR (nextAge (c.above, c.left, c.self, c.right, frame, 3.0f), c.expected, 1e-6f)
            << c.above << " " << c.left << " " << c.self << " " << c.right;

    // The weight is still 0 at the lower age itself, is 0.5 midway, (2.75 - 2) / 1.5, and stays at
    // 1 past the upper age.
    EXPECT_EQ (confirmationWeight (2.0f, 2.0f, 3.5f), 0.0f);
    EXPECT_NEAR (confirmationWeight (2.75f, 2.0f, 3.5f), 0.5f, 1e-6f);
    EXPECT_EQ (confirmationWeight (9.0f, 2.0f, 3.5f), 1.0f);
}

TEST (ResonanceTrackingRules, OpeningKeepsWideBumpsAndDropsNarrowPeaks)
{
    // A 30 dB partial two bins wide at 40, a 10 dB bump of +-6 bins at 100 (radius 3).
    std::vector<float> x (160, 0.0f), eroded (160), out (160, -1.0f);
    const std::vector<int> radius (160, 3);
    x[40] = 30.0f;
    x[41] = 24.0f;
    for (int k = 94; k <= 106; ++k)
        x[(size_t) k] = 10.0f - (float) std::abs (k - 100);
    // Opening is a sliding minimum followed by a sliding maximum. Any 7-bin window over the
    // partial includes a zero, so it vanishes. At 100 the minimum over 97..103 is 7, and no
    // neighbour offers more; at 96 the best minimum in reach is the one at 99, which is x[96] = 6.
    // The output starts at -1, so a bin left unwritten cannot pass for 0.
    openPeaks (x.data(), 10, 150, 5, 155, radius.data(), eroded.data(), out.data());
    for (int k = 35; k <= 46; ++k)
        EXPECT_EQ (out[(size_t) k], 0.0f) << k;
    EXPECT_EQ (out[100], 7.0f); // the top flattened to the level at +-radius
    EXPECT_EQ (out[96], 6.0f);  // the flanks kept
    EXPECT_EQ (out[110], 0.0f);
}

TEST (ResonanceTrackingRules, ExcessIsMeasuredAgainstTheFloorNotTheBumpItself)
{
    constexpr int n = 1025;
    std::vector<float> level (n, -40.0f), excess (n, 0.0f), scratch (3 * (n + 1));
    std::vector<int> halfWidth (n);
    for (int k = 0; k < n; ++k)
        halfWidth[(size_t) k] = baselineHalfWidth (k);
    for (int k = 190; k <= 210; ++k) // +15 dB falling to +5 at +-10 bins
        level[(size_t) k] += 15.0f - (float) std::abs (k - 200);
    excessOverBaseline (level.data(), n, 100, 300, halfWidth.data(), 3.0f, scratch.data(), excess.data());
    // The top stands at -25 dB over a floor of -40. A baseline pulled up by the bump would report
    // clearly less than 15.
    EXPECT_NEAR (excess[200], 15.0f, 1.5f);
    EXPECT_NEAR (excess[120], 0.0f, 0.6f);
    EXPECT_NEAR (excess[290], 0.0f, 0.6f);
}

//==============================================================================
// Changing programme: pink noise stepping in level every second, and three-note chords of
// decaying partials that change every two seconds.
std::vector<float> changingProgramme (int numSamples, bool chords)
{
    auto x = signals::makeNoise (signals::NoiseKind::pink, numSamples, rate, 3);
    const float steps[] { 1.0f, 0.5f, 1.4f, 0.7f, 1.1f };
    // Integer division gives the second, so the level pattern repeats every 5 s.
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] *= 0.02f * steps[(i / (int) rate) % 5];
    if (chords)
    {
        const double roots[] { 196.0, 220.0, 174.6, 246.9, 207.7 };
        const int chordLength = (int) (2 * rate);
        for (int i = 0; i < numSamples; ++i)
        {
            const double root = roots[(i / chordLength) % 5];
            // Time restarts with each chord, so the partials begin at phase zero and the 20 ms
            // fade-in below applies to every chord.
            const double t = (i % chordLength) / rate;
            double s = 0.0;
            for (double ratio : { 1.0, 1.26, 1.5 })
                for (int h = 1; h * root * ratio < 8000.0; ++h)
                    s += std::sin (2.0 * juce::MathConstants<double>::pi * h * root * ratio * t) / h;
            x[(size_t) i] += (float) (0.03 * std::min (1.0, t / 0.02) * s);
        }
    }
    return x;
}

std::vector<float> render (const std::vector<float>& input, bool tracking, SpectralEngine& e)
{
    e.prepare (rate);
    e.resoEnabled.store (true);
    e.resoAmount.store (1.0f);
    e.resoLowFreq.store (200.0f);
    e.resoHighFreq.store (8000.0f);
    e.resoTracking.store (tracking);
    std::vector<float> x (input);
    // The added zeros push the last input samples out through the engine's delay; erasing as many
    // from the front afterwards restores the input's length and alignment.
    x.resize (input.size() + SpectralEngine::latencySamples, 0.0f);
    for (size_t pos = 0; pos < x.size(); pos += 480)
    {
        // The buffer only refers to x, so the engine overwrites the samples in place.
        float* ptr = x.data() + pos;
        juce::AudioBuffer<float> view (&ptr, 1, (int) std::min<size_t> (480, x.size() - pos));
        e.process (view, 0.0f);
    }
    x.erase (x.begin(), x.begin() + SpectralEngine::latencySamples);
    return x;
}

// Energy from `fromSample` on, over the STFT cells that `inBand (frameTimeSeconds, hz)` picks.
template <typename Band>
double energy (const std::vector<float>& x, int fromSample, Band inBand)
{
    juce::dsp::FFT fft (11);
    // The transform works in place and needs twice its 2048 points. It leaves its results there,
    // hence the clearing before each frame.
    std::vector<float> frame (4096);
    double e = 0.0;
    for (int start = fromSample; start + 2048 <= (int) x.size(); start += 512)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < 2048; ++i)
            frame[(size_t) i] = x[(size_t) (start + i)] * (0.5f - 0.5f * std::cos ((float) i * 6.2831853f / 2048.0f));
        fft.performFrequencyOnlyForwardTransform (frame.data());
        // DC and Nyquist are left out. A cell is placed at its frame's centre, counted from the
        // start of x rather than from `fromSample`, so that a band can follow a glide.
        for (int k = 1; k < 1024; ++k)
            if (inBand ((start + 1024) / rate, k * rate / 2048.0))
                e += (double) frame[(size_t) k] * frame[(size_t) k];
    }
    return e;
}

struct Take
{
    const char* name;
    std::vector<signals::Resonance> resonances;
    bool chords;
    double minRemovedDb, maxRemovedDb; // in the resonance bands, or 200 Hz-8 kHz without one
};

class ResonanceTracking : public ::testing::TestWithParam<Take> {};

// Tracking on against off over the last 4 s of 10 s takes (after the stage's confirmation
// time): a resonance's band loses its excess, a take without one keeps its level.
TEST_P (ResonanceTracking, RemovesResonancesAndLeavesTheRest)
{
    const auto& take = GetParam();
    const int n = (int) (10 * rate), from = (int) (6 * rate);
    const auto clean = changingProgramme (n, take.chords);
    const auto input = signals::applyResonances (clean, rate, take.resonances);

    // Separate engines, so no state from one render can reach the other.
    SpectralEngine off, on;
    const auto yOff = render (input, false, off);
    const auto yOn = render (input, true, on);
    for (float a : off.resonance().tracker().ages())
        ASSERT_EQ (a, 0.0f); // off, the tracker is never run
    for (float v : yOn)
        ASSERT_TRUE (std::isfinite (v));

    // With resonances, a cell counts where any of them lifts the response by more than 1 dB at
    // that moment, so the band moves with a glide.
    const auto band = [&] (double t, double hz)
    {
        if (take.resonances.empty())
            return hz >= 200.0 && hz <= 8000.0;
        for (const auto& r : take.resonances)
            if (signals::peakingResponseDb (hz, signals::centreAt (r, t), r.gainDb, r.q, rate) > 1.0)
                return true;
        return false;
    };
    const double removed = 10.0 * std::log10 (energy (yOff, from, band) / energy (yOn, from, band));
    EXPECT_GE (removed, take.minRemovedDb);
    EXPECT_LE (removed, take.maxRemovedDb);
    if (! take.resonances.empty())
    {
        // What the resonances added, measured over the same cells, caps what may be removed, with
        // 2 dB of tolerance.
        const double excess = 10.0 * std::log10 (energy (input, from, band) / energy (clean, from, band));
        EXPECT_LE (removed, excess + 2.0) << "pulled below its surroundings";
    }
}

// Without a resonance the bounds allow only -0.2 to 0.3 dB of change, at most about 7 % of the
// energy. The names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P (
    Takes, ResonanceTracking,
    ::testing::Values (Take { "static", { { 2400.0, 2400.0, 0.0, 15.0, 40.0 } }, false, 5.0, 20.0 },
                       Take { "gliding", { { 1800.0, 2200.0, 3.0, 14.0, 30.0 } }, false, 4.0, 20.0 },
                       Take { "twoAtOnce", { { 3200.0, 3200.0, 0.0, 18.0, 60.0 }, { 4200.0, 4600.0, 4.0, 12.0, 20.0 } }, false, 5.0, 20.0 },
                       Take { "changingChords", {}, true, -0.2, 0.3 },
                       Take { "noiseAlone", {}, false, -0.2, 0.3 }),
    [] (const auto& info) { return std::string (info.param.name); });

// A note held for the whole take is narrow, however long it lasts: it stays.
TEST (ResonanceTracking, ASteadyPartialIsNotAResonance)
{
    const int n = (int) (8 * rate);
    auto input = changingProgramme (n, false);
    for (int i = 0; i < n; ++i)
        input[(size_t) i] += 0.05f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3000.0 * i / rate);
    SpectralEngine off, on;
    const auto yOff = render (input, false, off), yOn = render (input, true, on);
    // 3000 Hz falls exactly on bin 128 (bins are 23.4 Hz apart), so this picks bins 126 to 130,
    // around the Hann window's main lobe.
    const auto tone = [] (double, double hz) { return std::abs (hz - 3000.0) < 60.0; };
    EXPECT_LT (10.0 * std::log10 (energy (yOff, (int) (4 * rate), tone) / energy (yOn, (int) (4 * rate), tone)), 0.5);
}
} // namespace
