/*
 * Turns the engine's spectra into display levels, in buffers sized once by the constructor. Both
 * publish calls write under the same lock, and a call that fails to get it leaves the previous
 * levels standing.
 */
#include "dsp/AnalysisFeed.h"

#include "dsp/SharedTables.h"

#include <algorithm>
#include <cmath>

float displayLevel (float magnitude) noexcept
{
    // A magnitude of 32.4 is 30 dB below 1024 and gives about 0.67; the 1e-6 floor keeps zero out
    // of the logarithm.
    const float level = 20.0f * fastLog10 (juce::jmax (1.0e-6f, magnitude / 1024.0f)) / 90.0f + 1.0f;
    return juce::jlimit (0.0f, 1.0f, level);
}

AnalysisFeed::AnalysisFeed()
    : inputSpectrumDisplay ((size_t) numBins, 0.0f),
      outputSpectrumDisplay ((size_t) numBins, 0.0f),
      pendingInputSpectrum ((size_t) numBins, 0.0f)
{
    initialiseSharedTables(); // displayLevel reads the log table
}

void AnalysisFeed::publishInput (const float* magnitudes, bool learning) noexcept
{
    const juce::ScopedTryLock tryLock (analysisLock);
    if (! tryLock.isLocked())
        return;

    for (int k = 0; k < numBins; ++k)
        inputSpectrumDisplay[(size_t) k] = displayLevel (magnitudes[k]);

    // Swapping shows the previous call's levels and keeps the new ones pending. Copying keeps
    // pending current too, so the first call after learning has the right predecessor.
    if (learning)
        std::copy (inputSpectrumDisplay.begin(), inputSpectrumDisplay.end(), pendingInputSpectrum.begin());
    else
        std::swap (inputSpectrumDisplay, pendingInputSpectrum);
}

void AnalysisFeed::publishOutput (const float* spectrum) noexcept
{
    const juce::ScopedTryLock tryLock (analysisLock);
    if (! tryLock.isLocked())
        return;

    // Double-precision squares: overflow-safe for any finite spectrum, and cheaper than hypot.
    for (int k = 0; k < numBins; ++k)
    {
        const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
        outputSpectrumDisplay[(size_t) k] = displayLevel ((float) std::sqrt (re * re + im * im));
    }
}
