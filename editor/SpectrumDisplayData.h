#pragma once

// The editor's block of display spectra and learning flags. The editor's refresh timer
// fills it on the message thread; the spectrum display and the learn button read it on the
// same thread, so it needs no locking. Spectrum values are display levels: 0 is the bottom
// and 1 the top of the range, 1/90 is one decibel; bin i stands for i * fs / 2048.
struct SpectrumDisplayData
{
    static constexpr int numBins = 1025;

    float inputSpectrum[numBins] {};
    float outputSpectrum[numBins] {};
    float inputSpectrumSmoothed[numBins] {};
    float outputSpectrumSmoothed[numBins] {};
    float inputPower[numBins] {};
    float outputPower[numBins] {};

    bool deltaActive = false;
    bool learning = false;
    bool profileReady = false;
    float learnProgress = 0.0f;
};
