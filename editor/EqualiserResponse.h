#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The equaliser's response in decibels at the bins of a 2048-point frame, as the editor adds
// it to the output spectrum: output gain plus every enabled band, each an Audio EQ Cookbook
// biquad (peaking, or high-pass for band 1 and low-pass for band 4 when their type says so).
struct EqualiserResponse
{
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0; // normalised by a0
    };

    enum class Shape { peak, highPass, lowPass };

    static Biquad design (Shape shape, double frequency, double q, double gainDb, double sampleRate) noexcept;
    // Response in decibels at angle omega (radians per sample); minus infinity on a zero.
    static double responseDb (const Biquad& biquad, double omega) noexcept;

    // Reads "outputGain" and the band parameters of `parameters` (missing ones take their
    // defaults: gain 0 dB, frequency 20 Hz, Q 0.1, switches off) for one evaluation.
    EqualiserResponse (juce::AudioProcessorValueTreeState& parameters, double sampleRate);

    // Total response G(bin) in decibels.
    double atBin (int bin) const noexcept;

    double outputGainDb = 0.0;
    std::array<Biquad, 4> bands {};
    int numBands = 0;
};
