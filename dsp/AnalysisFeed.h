#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

// Display level of a spectral magnitude (the engine's unnormalised scale): 1 at a magnitude
// of 1024, 0 at 90 dB below it and lower, 1/90 per decibel.
float displayLevel (float magnitude) noexcept;

// The two display spectra one channel publishes for the editor: the levels of its input
// and of its output, 1025 bins each.
//
// The audio thread writes them frame by frame, the editor copies them on its timer; both
// take `analysisLock` only with a try-lock, and whichever side finds it busy skips its
// turn, so the audio thread never waits for the display. The spectra cost about a third of
// a frame's work with the stages off, so they are only computed while something shows
// them: an open editor counts itself in `displayFeedUsers`.
class AnalysisFeed
{
public:
    static constexpr int numBins = 1025;

    AnalysisFeed();

    // Audio thread.
    bool isShown() const noexcept { return displayFeedUsers.load (std::memory_order_relaxed) > 0; }

    // The input spectrum of the current frame (magnitudes). Outside learning the output lags
    // the input by one frame (the engine's look-ahead), so the input shown is the previous
    // call's, to match the output shown next to it; while learning, frames pass without
    // the look-ahead and the input shown is this one.
    void publishInput (const float* magnitudes, bool learning) noexcept;

    // The spectrum about to be output (interleaved complex values).
    void publishOutput (const float* spectrum) noexcept;

    // Shared with the editor: it counts itself in while open, and copies the two spectra
    // under a try-lock.
    std::atomic<int> displayFeedUsers { 0 };
    juce::CriticalSection analysisLock;
    std::vector<float> inputSpectrumDisplay;
    std::vector<float> outputSpectrumDisplay;

private:
    std::vector<float> pendingInputSpectrum;

    JUCE_DECLARE_NON_COPYABLE (AnalysisFeed)
};
