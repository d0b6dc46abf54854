#include "dsp/ResonanceSuppression.h"
#include "dsp/SpectralEngine.h"

#include <algorithm>
#include <cmath>

namespace resonance
{
int narrowHalfWidth (int bin) noexcept
{
    return juce::jlimit (3, 48, (int) (0.2f * (float) bin));
}

int wideHalfWidth (int bin) noexcept
{
    return juce::jmin (2 * narrowHalfWidth (bin), 96);
}

float rangeWeight (float frequency, float lowEdge, float highEdge) noexcept
{
    const float lowFade = 0.794f * lowEdge;  // a third of an octave below
    const float highFade = 1.26f * highEdge; // a third of an octave above

    if (frequency <= lowFade || frequency >= highFade)
        return 0.0f;
    if (frequency >= lowEdge && frequency <= highEdge)
        return 1.0f;
    if (frequency < lowEdge)
        return (frequency - lowFade) / (lowEdge - lowFade + 1e-6f);
    return 1.0f - (frequency - highEdge) / (highFade - highEdge + 1e-6f);
}

float prominenceWeight (float ratio) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (ratio - 1.2f) / (1.5f - 1.2f));
}

float targetGain (float ratio, float weight) noexcept
{
    // A zero exponent gives exactly 1; skipping the power there keeps the common case cheap.
    if (weight <= 0.0f)
        return 1.0f;
    return juce::jmax (0.1f, 1.0f / std::pow (ratio / 1.2f, weight));
}
} // namespace resonance

void SpectralEngine::buildNeighbourhoodWidths()
{
    for (int k = 0; k < numBins; ++k)
    {
        neighbourhoodWidth[(size_t) k] = resonance::narrowHalfWidth (k);
        wideNeighbourhoodWidth[(size_t) k] = resonance::wideHalfWidth (k);
    }
}

void SpectralEngine::resetResonanceState()
{
    std::fill (resoGain.begin(), resoGain.end(), 1.0f);
}

void SpectralEngine::suppressResonances (float amount, float transient, float* spectrum)
{
    const bool ready = profileReady.load();
    const float lowEdge = resoLowFreq.load();
    const float highEdge = resoHighFreq.load();
    const float binWidth = (float) sampleRate * (1.0f / (float) frameSize);

    // With a learned profile the detector looks at the signal relative to the noise, so a
    // peak that belongs to the noise itself is not mistaken for a resonance.
    const float* detector = magnitude.data();
    if (ready)
    {
        for (int k = 0; k < numBins; ++k)
            detectionSpectrum[(size_t) k] = magnitude[(size_t) k] / (noiseProfile[(size_t) k] + 1e-10f);
        detector = detectionSpectrum.data();
    }

    medians.compute (detector, neighbourhoodWidth.data(), wideNeighbourhoodWidth.data(),
                     narrowMedian.data(), wideMedian.data());

    for (int i = 1; i < numBins - 1; ++i)
    {
        const float wideValue = wideMedian[(size_t) i];
        const float contrast = (wideValue - narrowMedian[(size_t) i]) / (wideValue + 1e-10f);
        // A NaN (from an overflowing frame) would break the ordering the selection needs.
        localContrast[(size_t) i] = contrast == contrast ? contrast : 0.0f;
    }
    localContrast[0] = 0.0f;
    localContrast[(size_t) (numBins - 1)] = 0.0f;

    // Median and ~90th percentile of the contrast; the second selection only needs the part
    // above the median.
    std::copy (localContrast.begin(), localContrast.end(), contrastCopy.begin());
    const auto c50At = contrastCopy.begin() + 512;
    const auto c90At = contrastCopy.begin() + 922;
    std::nth_element (contrastCopy.begin(), c50At, contrastCopy.end());
    const float c50 = *c50At;
    std::nth_element (c50At + 1, c90At, contrastCopy.end());
    const float c90 = *c90At;

    const float base = juce::jmax (0.2f, c50);
    const float span = juce::jmax (0.1f, juce::jmax (base + 0.4f, c90) - base);

    const float attack = resoAttack;
    const float release = resoRelease;

    for (int j = 1; j < numBins - 1; ++j)
    {
        const auto k = (size_t) j;
        float target = 1.0f;

        // A bin that lies within the noise is left to the noise stage.
        const bool withinNoise = ready && magnitude[k] < 1.5f * noiseProfile[k];
        if (! withinNoise)
        {
            const float ratio = detector[k] / (narrowMedian[k] + 1e-10f);
            if (ratio > 1.2f)
            {
                const float prominence = resonance::prominenceWeight (ratio);
                const float contrastWeight = juce::jlimit (0.0f, 1.0f, (localContrast[k] - base) / span);
                const float range = resonance::rangeWeight ((float) j * binWidth, lowEdge, highEdge);
                target = resonance::targetGain (ratio, range * amount * contrastWeight * prominence);
            }
        }

        const float c = resoGain[k] > target ? attack : release;
        resoGain[k] = c * resoGain[k] + (1.0f - c) * target;

        // Onsets pass unattenuated while the smoothed gains keep following their targets.
        const float applied = (1.0f - transient) * resoGain[k] + transient;
        spectrum[2 * k] *= applied;
        spectrum[2 * k + 1] *= applied;
    }
}
