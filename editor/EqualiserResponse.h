#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/EqDesign.h"

#include <array>

// The equaliser's response in decibels at the bins of a 2048-point frame, as the editor adds
// it to the output spectrum: output gain plus every enabled band, each designed as the audio
// path designs it at the same rate (including its limit below Nyquist), so the overlay shows
// what is heard.
struct EqualiserResponse
{
    // Reads the output gain and the band parameters of `parameters` (missing ones take their
    // defaults: gain 0 dB, frequency 20 Hz, Q 0.1, switches off) for one evaluation.
    EqualiserResponse (juce::AudioProcessorValueTreeState& parameters, double sampleRate);

    // Total response G(bin) in decibels; minus infinity where a band has a zero on the bin.
    double atBin (int bin) const noexcept;

    double outputGainDb = 0.0;
    std::array<eqdesign::Section<double>, 4> bands {};
    int numBands = 0;
};
