#include "dsp/AnalysisFeed.h"

#include "dsp/SharedTables.h"
#include "dsp/SpectralEngine.h"

#include <cmath>

float displayLevel (float magnitude) noexcept
{
    const float level = 20.0f * fastLog10 (juce::jmax (1.0e-6f, magnitude / 1024.0f)) / 90.0f + 1.0f;
    return juce::jlimit (0.0f, 1.0f, level);
}

// The editor copies these vectors under the same try-lock; whichever side finds it busy
// skips its turn, so the audio thread never waits for the display.
void SpectralEngine::publishInputSpectrum() noexcept
{
    const juce::ScopedTryLock tryLock (analysisLock);
    if (! tryLock.isLocked())
        return;

    for (int k = 0; k < numBins; ++k)
        inputSpectrumDisplay[(size_t) k] = displayLevel (magnitude[(size_t) k]);

    // Outside learning the output lags the input by one frame (the look-ahead), so the input
    // shown is the previous frame's, to match the output shown next to it.
    if (learning.load())
        std::copy (inputSpectrumDisplay.begin(), inputSpectrumDisplay.end(), pendingInputSpectrum.begin());
    else
        std::swap (inputSpectrumDisplay, pendingInputSpectrum);
}

void SpectralEngine::publishOutputSpectrum (const float* spectrum) noexcept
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
