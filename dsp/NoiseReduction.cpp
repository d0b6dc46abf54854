#include "dsp/NoiseReduction.h"
#include "dsp/SharedTables.h"
#include "dsp/SpectralEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int numBands = SpectralEngine::numBarkBands;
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
    const auto binWidth = (float) sampleRateHz / (float) SpectralEngine::frameSize;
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
void SpectralEngine::resetNoiseReductionState() noexcept
{
    std::fill (smoothedSnr.begin(), smoothedSnr.end(), 10.0f);
    std::fill (previousGain.begin(), previousGain.end(), 1.0f);
    std::fill (previousMagnitude.begin(), previousMagnitude.end(), 0.0f);
    std::fill (maskingThreshold.begin(), maskingThreshold.end(), 0.0f);
}

void SpectralEngine::buildNoiseReductionTables()
{
    const auto binWidth = (float) sampleRate / (float) frameSize;

    for (int k = 0; k < numBins; ++k)
        floorCeiling[(size_t) k] = noisereduction::floorCeilingAt ((float) k * binWidth);

    lowBinLimit = noisereduction::lowBinLimitFor (sampleRate);

    // Bands of 0.96 Bark up to 24 Bark; bin 0 and bins above 24 Bark belong to none.
    barkBandFirst.fill (-1);
    barkBandLast.fill (-1);
    for (int k = 1; k < numBins; ++k)
    {
        const float z = noisereduction::barkRate ((float) k * binWidth);
        for (int j = 0; j < numBarkBands; ++j)
        {
            if (z >= (float) j * barkBandWidth && z < (float) (j + 1) * barkBandWidth)
            {
                if (barkBandFirst[(size_t) j] < 0)
                    barkBandFirst[(size_t) j] = k;
                barkBandLast[(size_t) j] = k;
                break;
            }
        }
    }
    for (int j = 0; j < numBarkBands; ++j)
    {
        if (barkBandFirst[(size_t) j] < 0)
        {
            // No bin in this band: it points just past the previous one (past bin 1024 at
            // the top of low sample rates), and every loop over it stops at bin 1024.
            const int next = j == 0 ? 1 : barkBandLast[(size_t) j - 1] + 1;
            barkBandFirst[(size_t) j] = barkBandLast[(size_t) j] = next;
        }
    }
}

void SpectralEngine::computeMaskingThreshold() noexcept
{
    constexpr int lastBin = numBins - 1;
    std::array<float, numBarkBands> energy {};

    for (int j = 0; j < numBarkBands; ++j)
    {
        float e = 0.0f;
        for (int k = barkBandFirst[(size_t) j], end = std::min (barkBandLast[(size_t) j], lastBin); k <= end; ++k)
            e += magnitude[(size_t) k] * magnitude[(size_t) k];
        energy[(size_t) j] = e;
    }

    std::fill (maskingThreshold.begin(), maskingThreshold.end(), 0.0f);

    for (int i = 0; i < numBarkBands; ++i)
    {
        const float* w = spreading.weights.data() + i * numBarkBands;
        float spread = 0.0f;
        for (int j = 0; j < numBarkBands; ++j)
            spread += energy[(size_t) j] * w[j];

        const float threshold = std::sqrt (std::max (spread, 0.0f) + 1e-20f);
        for (int k = barkBandFirst[(size_t) i], end = std::min (barkBandLast[(size_t) i], lastBin); k <= end; ++k)
            maskingThreshold[(size_t) k] = threshold;
    }
}

void SpectralEngine::reduceNoise (float noiseAmount, bool delta) noexcept
{
    const float alpha = ddSmoothing;
    const float s = snrSmoothing;
    const float t = std::min (maximumTransientLift, transientAmount);
    // A sample amplitude against a transform magnitude: the relaxations below act only
    // where the noise is tiny in absolute terms.
    const float envelopeLevel = 0.01f * blockEnvelope;
    const bool reducing = noiseAmount > 1e-6f;
    float* spectrum = frameBuffer.data();

    for (int k = 0; k < numBins; ++k)
    {
        const float x = magnitude[(size_t) k];
        const float noise = noiseProfile[(size_t) k];
        const float noisePower = noise * noise + 1e-12f;

        const float gamma = x * x / noisePower;
        const float smoothed = (1.0f - s) * gamma + s * smoothedSnr[(size_t) k];
        smoothedSnr[(size_t) k] = smoothed;

        // Decision-directed a-priori SNR; a rise far above the prediction is taken at once.
        const float cleaned = previousGain[(size_t) k] * previousMagnitude[(size_t) k];
        const float predicted = alpha * cleaned * cleaned / noisePower;
        float xi = std::max (gamma - 1.0f, 0.0f);
        if (! (gamma > 5.0f * (predicted + 1.0f)))
            xi = (1.0f - alpha) * xi + predicted;

        // Log-spectral amplitude gain.
        const float w = xi / (xi + 1.0f);
        const float gain = w * std::exp (0.5f * expIntegral (w * gamma));

        // The floor rises from 0.05 at a smoothed SNR of 1 to the bin's ceiling at 10; the
        // logarithm is needed only in between, and only where the ceiling is above 0.05.
        const float ceiling = floorCeiling[(size_t) k];
        float floor = lowestFloor;
        if (ceiling > lowestFloor && smoothed > 1.0f)
            floor += (ceiling - lowestFloor) * (smoothed >= 10.0f ? 1.0f : std::log10 (smoothed));
        float g = floor > gain ? floor : std::min (1.0f, gain);

        if (k <= lowBinLimit)
            g = 1.0f;

        float lifted = g * (1.0f - t) + t;

        if (! delta && envelopeLevel > noise)
        {
            const float inaudible = juce::jlimit (0.0f, 1.0f, (hearingThreshold[(size_t) k] / (noise + 1e-10f) - 2.0f) * 0.25f);
            lifted += (1.0f - lifted) * inaudible;

            if (smoothed >= 3.0f)
            {
                const float masked = juce::jlimit (0.0f, 1.0f, (maskingThreshold[(size_t) k] / (noise + 1e-10f) - 4.0f) * 0.1f);
                lifted += (1.0f - lifted) * masked;
            }
        }

        const float applied = (! delta || reducing) ? 1.0f - (1.0f - lifted) * noiseAmount : 1.0f;
        spectrum[2 * k] *= applied;
        spectrum[2 * k + 1] *= applied;

        previousGain[(size_t) k] = lifted;
        previousMagnitude[(size_t) k] = x;
    }
}
