#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// Frequency labels along the bottom edge and level labels of the +-18 dB equaliser axis,
// drawn over the spectrum and the equaliser curve. Passive: clicks fall through.
class AnalyzerScaleComponent : public juce::Component
{
public:
    AnalyzerScaleComponent();

    void paint (juce::Graphics& g) override;

    struct Label
    {
        float value;
        const char* text;
    };
    static const std::array<Label, 8> frequencyLabels;
    static const std::array<Label, 4> levelLabels;

    static juce::Rectangle<int> frequencyLabelBounds (float frequency, float width, float height);
    static juce::Rectangle<int> levelLabelBounds (float decibels, float height);
};
