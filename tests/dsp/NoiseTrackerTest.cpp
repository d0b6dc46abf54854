#include <gtest/gtest.h>

#include "dsp/SpectralEngine.h"
#include "signals/NoiseSignals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// The running noise estimate on one engine: where it settles, how it follows the noise, what
// it leaves alone, where it starts from.
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
using signals::NoiseKind;

std::vector<float> noise (NoiseKind kind, double seconds, float rms, unsigned seed)
{
    auto x = signals::makeNoise (kind, (int) (seconds * rate), rate, seed);
    for (auto& v : x)
        v *= rms;
    return x;
}

// Plays samples through the engine in blocks; returns the output (delayed by the latency).
std::vector<float> play (SpectralEngine& engine, const std::vector<float>& x, float amount)
{
    std::vector<float> out (x.size());
    juce::AudioBuffer<float> buffer (1, block);
    for (size_t pos = 0; pos < x.size(); pos += block)
    {
        const int n = (int) std::min<size_t> (block, x.size() - pos);
        buffer.setSize (1, n, false, false, true);
        buffer.copyFrom (0, 0, x.data() + pos, n);
        engine.process (buffer, amount);
        std::copy_n (buffer.getReadPointer (0), n, out.begin() + (std::ptrdiff_t) pos);
    }
    return out;
}

void learn (SpectralEngine& engine, const std::vector<float>& material)
{
    engine.beginLearning();
    play (engine, material, 0.0f);
    engine.endLearning();
    ASSERT_TRUE (engine.profileReady.load());
}

std::vector<float> learnedProfile (NoiseKind kind, float rms)
{
    SpectralEngine engine;
    engine.prepare (rate);
    learn (engine, noise (kind, 8.5, rms, 99));
    return engine.noiseProfile();
}

// Median over 200 Hz to 8 kHz of 20 log10 (a / b).
double medianDb (const float* a, const float* b)
{
    std::vector<double> d;
    for (int k = 0; k < SpectralEngine::numBins; ++k)
    {
        const double hz = k * rate / SpectralEngine::frameSize;
        if (hz >= 200.0 && hz <= 8000.0)
            d.push_back (20.0 * std::log10 (std::max (a[k], 1e-20f) / std::max (b[k], 1e-20f)));
    }
    std::nth_element (d.begin(), d.begin() + (std::ptrdiff_t) d.size() / 2, d.end());
    return d[d.size() / 2];
}

double power (const std::vector<float>& x, double from, double to)
{
    double s = 0.0;
    const auto a = (size_t) (from * rate), b = (size_t) (to * rate);
    for (size_t i = a; i < b; ++i)
        s += (double) x[i] * x[i];
    return s / (double) (b - a);
}
} // namespace

// With nothing learned the estimate settles on the scale a learning pass gives the same
// noise, and after a step of the noise it is there again within 3 s.
TEST (NoiseTracking, SettlesOnTheLearnedScaleAndFollowsSteps)
{
    struct Case
    {
        NoiseKind kind;
        float stepDb; // at 4 s
    };
    for (const auto c : { Case { NoiseKind::white, 0.0f }, Case { NoiseKind::pink, 0.0f }, Case { NoiseKind::fan, 0.0f },
                          Case { NoiseKind::white, 10.0f }, Case { NoiseKind::pink, -10.0f } })
    {
        SCOPED_TRACE (std::string (signals::nameOf (c.kind)) + " step " + std::to_string (c.stepDb));
        const float before = 0.01f, after = before * std::pow (10.0f, c.stepDb / 20.0f);
        auto x = noise (c.kind, 8.0, 1.0f, 5);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] *= i < (size_t) (4.0 * rate) ? before : after;

        SpectralEngine engine;
        engine.prepare (rate);
        engine.noiseTracking.store (true);
        const auto reference = learnedProfile (c.kind, after);

        play (engine, { x.begin(), x.begin() + (std::ptrdiff_t) (7.0 * rate) }, 1.0f);
        EXPECT_NEAR (medianDb (engine.tracker().estimate(), reference.data()), 0.0, 1.5) << "3 s after the step";
        play (engine, { x.begin() + (std::ptrdiff_t) (7.0 * rate), x.end() }, 1.0f);
        EXPECT_NEAR (medianDb (engine.tracker().estimate(), reference.data()), 0.0, 1.0) << "settled";
        EXPECT_FALSE (engine.profileReady.load()); // tracking learns nothing by itself
    }
}

// Started from a learned profile, notes held over the noise stay out of the estimate: a tone
// for 10 s, a chord for 6 s.
TEST (NoiseTracking, HeldNotesAreNotTakenForNoise)
{
    const float noiseRms = 0.003f;
    const auto profile = learnedProfile (NoiseKind::white, noiseRms);
    struct Case
    {
        std::vector<double> hz;
        double seconds;
    };
    for (const auto& c : { Case { { 1000.0 }, 10.0 }, Case { { 261.6, 329.6, 392.0 }, 6.0 } })
    {
        SCOPED_TRACE (c.hz.size());
        auto x = noise (NoiseKind::white, c.seconds, noiseRms, 7);
        for (size_t i = 0; i < x.size(); ++i)
            for (double f : c.hz)
                x[i] += 0.1f * (float) std::sin (juce::MathConstants<double>::twoPi * f * (double) i / rate);

        SpectralEngine engine;
        engine.prepare (rate);
        engine.useNoiseProfile (profile.data(), true);
        engine.noiseTracking.store (true);
        const auto out = play (engine, x, 1.0f);

        for (double f : c.hz)
        {
            const int bin = (int) std::lround (f * SpectralEngine::frameSize / rate);
            EXPECT_LT (engine.tracker().estimate()[bin], 4.0f * profile[(size_t) bin]) << f << " Hz";
        }
        // The output's level in the last second, against the input's (which the noise hardly adds to).
        const double lost = 10.0 * std::log10 (power (x, c.seconds - 1.0 - 0.0534, c.seconds - 0.0534)
                                               / power (out, c.seconds - 1.0, c.seconds));
        EXPECT_LT (lost, 1.0);
    }
}

// With nothing learned, noise reduction acts once tracking is on, about as far as with a
// learned profile, with the guard on and off; without tracking it waits for a profile.
TEST (NoiseTracking, ReducesWithoutALearningPass)
{
    const auto x = noise (NoiseKind::pink, 4.0, 0.01f, 3);
    const auto profile = learnedProfile (NoiseKind::pink, 0.01f);
    auto reductionDb = [&] (bool tracking, bool learned, bool guard) {
        SpectralEngine engine;
        engine.prepare (rate);
        if (learned)
            engine.useNoiseProfile (profile.data(), true);
        engine.noiseTracking.store (tracking);
        engine.artifactGuard.store (guard);
        const auto out = play (engine, x, 1.0f);
        const double lag = SpectralEngine::latencySamples / rate;
        return 10.0 * std::log10 (power (x, 2.0, 3.9) / power (out, 2.0 + lag, 3.9 + lag));
    };
    EXPECT_NEAR (reductionDb (false, false, false), 0.0, 0.02);
    for (bool guard : { false, true })
    {
        SCOPED_TRACE (guard);
        const double learned = reductionDb (false, true, guard);
        EXPECT_GT (learned, 3.0);
        EXPECT_NEAR (reductionDb (true, false, guard), learned, 1.5);
    }
}

// A learning pass gives the estimate a new start from what it learned; what is kept (and
// saved) is the learned profile, however far the estimate has moved since.
TEST (NoiseTracking, ALearningPassRestartsItAndTheProfileStaysTheLearnedOne)
{
    SpectralEngine engine;
    engine.prepare (rate);
    engine.noiseTracking.store (true);
    play (engine, noise (NoiseKind::white, 3.0, 0.05f, 1), 1.0f);

    learn (engine, noise (NoiseKind::pink, 8.5, 0.005f, 2));
    const auto learned = engine.noiseProfile();
    play (engine, noise (NoiseKind::pink, 0.05, 0.005f, 3), 1.0f);
    EXPECT_NEAR (medianDb (engine.tracker().estimate(), learned.data()), 0.0, 0.5);

    play (engine, noise (NoiseKind::pink, 4.0, 0.05f, 4), 1.0f); // the noise rises by 20 dB
    EXPECT_GT (medianDb (engine.tracker().estimate(), learned.data()), 15.0);
    EXPECT_EQ (engine.noiseProfile(), learned);
}

// No input leaves a non-finite value in the estimate.
TEST (NoiseTracking, ExtremeMagnitudesLeaveTheEstimateFinite)
{
    NoiseTracker tracker;
    tracker.prepare (rate);
    std::vector<float> frame ((size_t) NoiseTracker::numBins);
    for (float v : { std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(), 1.0e-30f, 0.0f, 1.0f })
    {
        std::fill (frame.begin(), frame.end(), v);
        for (int i = 0; i < (v == 1.0f ? 400 : 40); ++i)
            tracker.update (frame.data());
        for (int k = 0; k < NoiseTracker::numBins; ++k)
            ASSERT_TRUE (std::isfinite (tracker.estimate()[k])) << v << " bin " << k;
    }
    // and it comes back to a signal after them
    EXPECT_GT (tracker.estimate()[500], 0.5f);
    EXPECT_LT (tracker.estimate()[500], 5.0f);
}
