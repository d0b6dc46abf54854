#include "dsp/NoiseReduction.h"
#include "dsp/FastMath.h"
#include "dsp/SharedTables.h"
#include "dsp/FrameEngine.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int numBands = NoiseReducer::numBarkBands;
constexpr float barkBandWidth = 24.0f / 25.0f;
constexpr float lowestFloor = 0.05f;
constexpr float highestFloor = 0.35f;
constexpr float maximumTransientLift = 0.25f;

struct SpreadingTable
{
    SpreadingTable()
    {
        for (int i = 0; i < numBands; ++i)
            for (int j = 0; j < numBands; ++j)
                weights[(size_t) (i * numBands + j)] = noisereduction::spreadingWeight (i, j);
    }
    std::array<float, numBands * numBands> weights {};
};

// Built during static initialisation, never on the audio thread.
const SpreadingTable spreading;

// Bins per chunk: the passes below run one after the other over a chunk, whose inputs,
// state and scratch stay in the first-level cache meanwhile.
constexpr int chunkSize = 256;

using fastmath::select;

// jlimit (0, 1, v), NaN passing through as there.
inline float clampToUnit (float v) noexcept
{
    return select (1.0f < v, 1.0f, select (v < 0.0f, 0.0f, v));
}

// The gain rule as a sequence of short passes over a chunk of bins. Each is written
// without branches (every choice is a select of two computed values, every condition a
// bitwise combination), so that the compiler turns it into SIMD code; and each is short,
// so that the processor overlaps many bins' dependency chains (a single long loop body
// leaves it waiting on one bin's polynomials and divisions). The order of operations of
// the per-bin rule is kept: results differ from a scalar evaluation with the library
// functions only where the polynomial exp, log2 and log10 round differently.
struct GainScratch
{
    alignas (16) float wiener[chunkSize];   // w = xi / (xi + 1)
    alignas (16) float argument[chunkSize]; // w * gamma
    alignas (16) float gain[chunkSize];     // table position, then E1, then the gain
    alignas (16) float floor[chunkSize];    // the gain floor
    alignas (16) float lifted[chunkSize];   // the gain before the noise amount
};

// SNR estimates: the smoothed SNR (state), w and w * gamma. Returns how many bins have
// noise below the envelope level, where the relaxations may act.
int estimateSnr (int count, float alpha, float s, float envelopeLevel, const float* __restrict magnitude,
                 const float* __restrict noiseProfile, const float* __restrict previousGain,
                 const float* __restrict previousMagnitude, float* __restrict smoothedSnr,
                 float* __restrict wiener, float* __restrict argument) noexcept
{
    int quiet = 0;
    for (int k = 0; k < count; ++k)
    {
        const float x = magnitude[k];
        const float noise = noiseProfile[k];
        const float noisePower = noise * noise + 1e-12f;

        const float gamma = x * x / noisePower;
        smoothedSnr[k] = (1.0f - s) * gamma + s * smoothedSnr[k];

        // Decision-directed a-priori SNR; a rise far above the prediction is taken at once.
        const float cleaned = previousGain[k] * previousMagnitude[k];
        const float predicted = alpha * cleaned * cleaned / noisePower;
        const float excess = gamma - 1.0f;
        const float instantaneous = select (excess < 0.0f, 0.0f, excess);
        const float xi = select (gamma > 5.0f * (predicted + 1.0f), instantaneous, (1.0f - alpha) * instantaneous + predicted);

        const float w = xi / (xi + 1.0f);
        wiener[k] = w;
        argument[k] = w * gamma;
        quiet += (int) (envelopeLevel > noise);
    }
    return quiet;
}

// The exponential integral of w * gamma: its table position (0 at and below the table's
// start, where the lookup then reads entry 0 exactly), the lookup (a gather), and 0 from
// 50 up.
void lookUpExpIntegral (int count, const float* __restrict argument, float* __restrict result) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const float v = argument[k];
        const bool inside = v > expIntegralLowest;
        const float clamped = select (inside, select (v < expIntegralHighest, v, expIntegralHighest), expIntegralLowest);
        result[k] = select (inside, expIntegralPosition (clamped), 0.0f);
    }

    for (int k = 0; k < count; ++k)
        result[k] = select (argument[k] >= expIntegralHighest, 0.0f, expIntegralAt (result[k]));
}

// Log-spectral amplitude gain, in place of the exponential integral.
void logSpectralGain (int count, const float* __restrict wiener, float* __restrict gain) noexcept
{
    for (int k = 0; k < count; ++k)
        gain[k] = wiener[k] * fastmath::exp (0.5f * gain[k]);
}

// The floor rises from 0.05 at a smoothed SNR of 1 to the bin's ceiling at 10; the
// logarithm counts only in between, and only where the ceiling is above 0.05.
void gainFloor (int count, const float* __restrict smoothedSnr, const float* __restrict floorCeiling,
                float* __restrict floor) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const float smoothed = smoothedSnr[k];
        const float ceiling = floorCeiling[k];
        const float decades = fastmath::log10 (select ((smoothed > 1.0f) & (smoothed < 10.0f), smoothed, 1.0f));
        const float rise = select (smoothed >= 10.0f, 1.0f, decades);
        floor[k] = select ((ceiling > lowestFloor) & (smoothed > 1.0f), lowestFloor + (ceiling - lowestFloor) * rise, lowestFloor);
    }
}

// The gain bounded by the floor and by 1, unity up to the low bin limit (relative to the
// chunk), then the transient lift.
void boundAndLift (int count, int lowBinLimit, float t, const float* __restrict gain, const float* __restrict floor,
                   float* __restrict lifted) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        float g = select (floor[k] > gain[k], floor[k], select (gain[k] < 1.0f, gain[k], 1.0f));
        g = select (k <= lowBinLimit, 1.0f, g);
        lifted[k] = g * (1.0f - t) + t;
    }
}

// Where the noise lies below the envelope level: lifted towards 1 where the noise is under
// the threshold of hearing and, with a smoothed SNR of at least 3, under the masking
// threshold.
void relax (int count, float envelopeLevel, const float* __restrict noiseProfile, const float* __restrict smoothedSnr,
            const float* __restrict hearingThreshold, const float* __restrict maskingThreshold,
            float* __restrict lifted) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const float noise = noiseProfile[k];
        const float l = lifted[k];
        const float inaudible = clampToUnit ((hearingThreshold[k] / (noise + 1e-10f) - 2.0f) * 0.25f);
        const float heard = l + (1.0f - l) * inaudible;
        const float masked = clampToUnit ((maskingThreshold[k] / (noise + 1e-10f) - 4.0f) * 0.1f);
        const float unmasked = heard + (1.0f - heard) * masked;
        lifted[k] = select (envelopeLevel > noise, select (smoothedSnr[k] >= 3.0f, unmasked, heard), l);
    }
}

// The applied gain on the complex bins, and the state for the next frame. The lifted gain
// is finite (every gain is bounded above), so an amount of 0 leaves the bins exactly as
// they are.
void applyGain (int count, float amount, const float* __restrict lifted, const float* __restrict magnitude,
                float* __restrict spectrum, float* __restrict previousGain, float* __restrict previousMagnitude) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const float applied = 1.0f - (1.0f - lifted[k]) * amount;
        spectrum[2 * k] *= applied;
        spectrum[2 * k + 1] *= applied;
        previousGain[k] = lifted[k];
        previousMagnitude[k] = magnitude[k];
    }
}
} // namespace

namespace noisereduction
{
float barkRate (float f) noexcept
{
    const float r = f / 7500.0f;
    return 13.0f * std::atan (0.00076f * f) + 3.5f * std::atan (r * r);
}

float floorCeilingAt (float f) noexcept
{
    return lowestFloor + (highestFloor - lowestFloor) * juce::jlimit (0.0f, 1.0f, (f - 3000.0f) / 5000.0f);
}

int lowBinLimitFor (double sampleRateHz) noexcept
{
    const auto binWidth = (float) sampleRateHz / (float) FrameEngine::frameSize;
    return (int) (50.0f / binWidth);
}

float spreadingWeight (int to, int from) noexcept
{
    const float d = (float) (to - from) * barkBandWidth;
    const float slope = d >= 0.0f ? -10.0f * d : 27.0f * d;
    return std::pow (10.0f, 0.1f * slope);
}
} // namespace noisereduction

//==============================================================================
NoiseReducer::NoiseReducer()
{
    initialiseSharedTables(); // the gain rule reads the exponential-integral table

    for (auto* v : { &snr, &lastGain, &lastMagnitude, &masking })
        v->assign ((size_t) numBins, 0.0f);
    ceiling.assign ((size_t) numBins, 0.05f);
    reset();
}

void NoiseReducer::reset() noexcept
{
    std::fill (snr.begin(), snr.end(), 10.0f);
    std::fill (lastGain.begin(), lastGain.end(), 1.0f);
    std::fill (lastMagnitude.begin(), lastMagnitude.end(), 0.0f);
    std::fill (masking.begin(), masking.end(), 0.0f);
    artifactGuard.reset();
}

void NoiseReducer::prepare (double sampleRate)
{
    const auto fs = (float) sampleRate;
    ddSmoothing = FrameEngine::smoothingCoefficient (fs, 0.575f);
    snrSmoothingCoefficient = std::exp (-((float) FrameEngine::hopSize / fs) * 0.5f);

    const auto binWidth = (float) sampleRate / (float) FrameEngine::frameSize;

    for (int k = 0; k < numBins; ++k)
        ceiling[(size_t) k] = noisereduction::floorCeilingAt ((float) k * binWidth);

    lastUnreducedBin = noisereduction::lowBinLimitFor (sampleRate);
    artifactGuard.prepare (sampleRate);

    // Bands of 0.96 Bark up to 24 Bark; bin 0 and bins above 24 Bark belong to none.
    bandFirst.fill (-1);
    bandLast.fill (-1);
    for (int k = 1; k < numBins; ++k)
    {
        const float z = noisereduction::barkRate ((float) k * binWidth);
        for (int j = 0; j < numBarkBands; ++j)
        {
            if (z >= (float) j * barkBandWidth && z < (float) (j + 1) * barkBandWidth)
            {
                if (bandFirst[(size_t) j] < 0)
                    bandFirst[(size_t) j] = k;
                bandLast[(size_t) j] = k;
                break;
            }
        }
    }
    for (int j = 0; j < numBarkBands; ++j)
    {
        if (bandFirst[(size_t) j] < 0)
        {
            // No bin in this band: it points just past the previous one (past bin 1024 at
            // the top of low sample rates), and every loop over it stops at bin 1024.
            const int next = j == 0 ? 1 : bandLast[(size_t) j - 1] + 1;
            bandFirst[(size_t) j] = bandLast[(size_t) j] = next;
        }
    }
}

void NoiseReducer::computeMaskingThreshold (const float* magnitude) noexcept
{
    constexpr int lastBin = numBins - 1;
    std::array<float, numBarkBands> energy {};

    for (int j = 0; j < numBarkBands; ++j)
    {
        float e = 0.0f;
        for (int k = bandFirst[(size_t) j], end = std::min (bandLast[(size_t) j], lastBin); k <= end; ++k)
            e += magnitude[k] * magnitude[k];
        energy[(size_t) j] = e;
    }

    std::fill (masking.begin(), masking.end(), 0.0f);

    for (int i = 0; i < numBarkBands; ++i)
    {
        const float* w = spreading.weights.data() + i * numBarkBands;
        float spread = 0.0f;
        for (int j = 0; j < numBarkBands; ++j)
            spread += energy[(size_t) j] * w[j];

        const float threshold = std::sqrt (std::max (spread, 0.0f) + 1e-20f);
        for (int k = bandFirst[(size_t) i], end = std::min (bandLast[(size_t) i], lastBin); k <= end; ++k)
            masking[(size_t) k] = threshold;
    }
}

void NoiseReducer::process (float* spectrum, const Frame& frame, float noiseAmount, bool delta, bool guard) noexcept
{
    // Guarded, a frame of noise alone gets no onset lift, however its low bins happen to
    // rise (the measure of onsets counts every bin).
    float t = std::min (maximumTransientLift, frame.transient);
    if (guard)
        t *= artifactGuard.estimate ({ frame.magnitudes, frame.nextMagnitudes, frame.noiseProfile, frame.transient,
                                       frame.nextTransient });
    // A sample amplitude against a transform magnitude: the relaxations act only where the
    // noise is tiny in absolute terms. The delta monitor shows the rule without them.
    const float envelopeLevel = 0.01f * frame.blockEnvelope;
    // In the delta monitor with the reduction off, the state still follows the signal but
    // the bins pass unchanged.
    const float amount = (! delta || noiseAmount > 1e-6f) ? noiseAmount : 0.0f;

    GainScratch scratch;
    for (int start = 0; start < numBins; start += chunkSize)
    {
        const int count = std::min (chunkSize, numBins - start);
        const auto at = [start] (std::vector<float>& v) { return v.data() + start; };
        const float* magnitude = frame.magnitudes + start;
        const float* noise = frame.noiseProfile + start;

        const int quiet = estimateSnr (count, ddSmoothing, snrSmoothingCoefficient, envelopeLevel, magnitude, noise,
                                       at (lastGain), at (lastMagnitude), at (snr), scratch.wiener, scratch.argument);
        lookUpExpIntegral (count, scratch.argument, scratch.gain);
        logSpectralGain (count, scratch.wiener, scratch.gain);
        gainFloor (count, at (snr), at (ceiling), scratch.floor);
        if (guard)
            artifactGuard.limitGains (start, count, scratch.floor, scratch.gain);
        boundAndLift (count, lastUnreducedBin - start, t, scratch.gain, scratch.floor, scratch.lifted);
        if (! delta && quiet > 0)
            relax (count, envelopeLevel, noise, at (snr), frame.hearingThreshold + start, at (masking), scratch.lifted);
        applyGain (count, amount, scratch.lifted, magnitude, spectrum + 2 * start, at (lastGain), at (lastMagnitude));
    }
}
