#include <gtest/gtest.h>

#include "support/NoiseFixtures.h"

#include <cmath>
#include <functional>
#include <memory>

using noisefixtures::BlockDriver;
using noisefixtures::dbfs;

//==============================================================================
// Through the processor: learn a noise, then reduce it.
namespace
{
constexpr double rate = 48000.0;
constexpr int latency = SpectralEngine::latencySamples;

enum class Colour { white, pink };

struct Recording
{
    std::vector<float> in, out;
};

// Learns `colour` noise at `levelDb` (a full pass), switches noise reduction on at amount 1
// and records `seconds` of fresh noise of the same kind plus an optional 1 kHz tone.
Recording learnThenReduce (Colour colour, float levelDb, float toneAmplitude, double seconds)
{
    BrevaneAudioProcessor processor;
    processor.prepareToPlay (rate, BlockDriver::blockSize);
    BlockDriver driver (processor);

    auto source = [colour, levelDb] (unsigned seed) -> std::function<float()> {
        if (colour == Colour::white)
            return [s = std::make_shared<noisefixtures::WhiteSource> (dbfs (levelDb), seed)] { return s->next(); };
        return [s = std::make_shared<noisefixtures::PinkSource> (dbfs (levelDb), seed)] { return s->next(); };
    };

    testrun::setParameter (processor, ParameterIDs::isLearning, 1.0f);
    driver.run (751, source (1), source (2));
    EXPECT_TRUE (processor.leftEngine.profileReady.load());

    testrun::setParameter (processor, ParameterIDs::nrEnabled, 1.0f);
    EXPECT_EQ (testrun::getParameter (processor, ParameterIDs::tarvishAmount), 1.0f);

    auto noise = source (3);
    int n = 0;
    auto left = [&] {
        const double t = (double) n++ / rate;
        return noise() + toneAmplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t);
    };

    Recording r;
    driver.run ((int) (seconds * rate / BlockDriver::blockSize), left, source (4), &r.in, &r.out);
    return r;
}

// Power between two frequencies, averaged over Hann-windowed 4096-sample frames of
// x[first, first + length).
double bandPower (const std::vector<float>& x, int first, int length, double lowHz, double highHz)
{
    constexpr int order = 12, n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> frame (2 * n);
    double sum = 0.0;
    for (int start = first; start + n <= first + length; start += n / 2)
    {
        for (int i = 0; i < n; ++i)
            frame[(size_t) i] = x[(size_t) (start + i)] * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / n));
        std::fill (frame.begin() + n, frame.end(), 0.0f);
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int k = (int) std::ceil (lowHz * n / rate); k <= (int) std::floor (highHz * n / rate); ++k)
            sum += (double) frame[(size_t) k] * frame[(size_t) k];
    }
    return sum;
}

// Amplitude of the 1 kHz component of x[first, first + length) by projection.
double toneAmplitudeOf (const std::vector<float>& x, int first, int length)
{
    std::complex<double> acc;
    for (int i = 0; i < length; ++i)
        acc += (double) x[(size_t) (first + i)] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * 1000.0 * (first + i) / rate);
    return 2.0 * std::abs (acc) / length;
}

struct ReductionCase
{
    Colour colour;
    float levelDb;
};

class NoiseReductionOnLearnedNoise : public ::testing::TestWithParam<ReductionCase> {};
} // namespace

TEST_P (NoiseReductionOnLearnedNoise, DropsTheNoiseByAtLeast15dBBetween100HzAnd3kHz)
{
    const auto c = GetParam();
    const auto r = learnThenReduce (c.colour, c.levelDb, 0.0f, 5.0);

    // Skip the first two seconds, where the decision-directed estimate settles.
    const int first = (int) (2.0 * rate), length = (int) (2.8 * rate);
    const double before = bandPower (r.in, first, length, 100.0, 3000.0);
    const double after = bandPower (r.out, first + latency, length, 100.0, 3000.0);
    const double dropDb = 10.0 * std::log10 (after / before);
    RecordProperty ("dropDb", std::to_string (dropDb));
    EXPECT_LT (dropDb, -15.0);
}

INSTANTIATE_TEST_SUITE_P (Noises, NoiseReductionOnLearnedNoise,
                          ::testing::Values (ReductionCase { Colour::white, -60.0f }, ReductionCase { Colour::white, -30.0f },
                                             ReductionCase { Colour::pink, -60.0f }, ReductionCase { Colour::pink, -30.0f }),
                          [] (const auto& info) {
                              return std::string (info.param.colour == Colour::white ? "White" : "Pink")
                                     + std::to_string ((int) -info.param.levelDb) + "dBFS";
                          });

class ToneAboveLearnedNoise : public ::testing::TestWithParam<float> {};

TEST_P (ToneAboveLearnedNoise, KeepsItsLevelWithin1dB)
{
    // The tone's peak bin magnitude (amplitude x sum of the window / 2) stands 20 dB above
    // the RMS magnitude white noise gives a bin (rms x sqrt (sum of the squared window)).
    const float noiseRms = dbfs (GetParam());
    const float amplitude = 10.0f * noiseRms * std::sqrt (767.6f) / 511.75f;
    const auto r = learnThenReduce (Colour::white, GetParam(), amplitude, 5.0);

    const int first = (int) (2.0 * rate), length = (int) (2.8 * rate);
    const double in = toneAmplitudeOf (r.in, first, length);
    const double out = toneAmplitudeOf (r.out, first + latency, length);
    ASSERT_NEAR (in, amplitude, 0.02 * amplitude);
    EXPECT_NEAR (20.0 * std::log10 (out / in), 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P (NoiseLevels, ToneAboveLearnedNoise, ::testing::Values (-60.0f, -30.0f));
