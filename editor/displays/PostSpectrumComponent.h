#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

struct SpectrumDisplayData;

// Fractional bin position sampled by pixel column `column` of a display `width` pixels wide:
// the frequency at the column's centre on the 20 Hz .. 20 kHz log axis, in bins of a
// 2048-point frame at `sampleRate`.
float spectrumBinPositionForColumn (float column, float width, float sampleRate) noexcept;

// Magnitude at a fractional bin position, interpolated along the segment of the two bins
// around it. Positions past the last segment extend that segment, they are not clamped.
float interpolateSpectrum (const float* magnitudes, int numBins, float binPosition) noexcept;

// The analyser field behind everything else: background, edge shading, scan lines, the
// frequency grid and the smoothed input (cyan) and output (amber) spectra of the editor's
// display block. It only draws; the editor fills the block and sets the sample rate.
class PostSpectrumComponent : public juce::Component
{
public:
    explicit PostSpectrumComponent (const SpectrumDisplayData* displayData);
    ~PostSpectrumComponent() override;

    void paint (juce::Graphics& g) override;

    // Rate that maps bins to frequencies; the editor overwrites it on every refresh tick.
    float sampleRate = 44100.0f;

private:
    void buildSpectrumPaths (const float* magnitudes, float width, float height, float rate,
                             juce::Path& fillPath, juce::Path& linePath) const;

    static void paintBackground (juce::Graphics& g, float width, float height);

    const SpectrumDisplayData* displayData = nullptr;
    juce::Path inputFillPath, inputLinePath;
    juce::Path outputFillPath, outputLinePath;
    juce::Image backgroundCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PostSpectrumComponent)
};
