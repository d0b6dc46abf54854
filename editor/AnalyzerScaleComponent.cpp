/*
 * Maps frequencies and levels to pixel boxes and draws the axis labels and the zero line there.
 * The two bounds functions are static and depend on nothing but their arguments, so a position can
 * be worked out without a component; paint passes them its current size.
 */
#include "editor/AnalyzerScaleComponent.h"

#include "editor/LookAndFeel_QV3.h"

#include <cmath>

const std::array<AnalyzerScaleComponent::Label, 8> AnalyzerScaleComponent::frequencyLabels { {
    { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" },
    { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" },
} };

// No 0 dB label: the zero line marks it.
const std::array<AnalyzerScaleComponent::Label, 4> AnalyzerScaleComponent::levelLabels { {
    { 12.0f, " 12" }, { 6.0f, " 6" }, { -6.0f, "-6" }, { -12.0f, "-12" },
} };

AnalyzerScaleComponent::AnalyzerScaleComponent()
{
    setInterceptsMouseClicks (false, false);
}

juce::Rectangle<int> AnalyzerScaleComponent::frequencyLabelBounds (float frequency, float width, float height)
{
    // 6.90776 is ln 1000, so the axis runs logarithmically from 20 Hz at the left edge to 20 kHz
    // at the right. At width 800, 1 kHz gives x = 453 and a box from 434 to 472. Lower frequencies
    // are held at 20 Hz, which also keeps zero out of the logarithm.
    const float x = std::log (juce::jmax (20.0f, frequency) / 20.0f) / 6.90776f * width;
    return { juce::roundToInt (x) - 19, juce::roundToInt (height - 18.0f), 38, 17 };
}

juce::Rectangle<int> AnalyzerScaleComponent::levelLabelBounds (float decibels, float height)
{
    // The added half pixel puts 0 dB on the middle of the one-pixel zero line. At height 400, +12
    // dB gives y = 67.2 and a box top of 59.
    const float y = height / 2.0f - (decibels / 18.0f) * (height / 2.0f) + 0.5f;
    return { 2, juce::roundToInt (y) - 8, 26, 16 };
}

void AnalyzerScaleComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setFont (getInterRegular (12.5f));
    g.setColour (juce::Colour (0xd1d4b481));
    for (const auto& label : frequencyLabels)
        g.drawText (label.text, frequencyLabelBounds (label.value, w, h), juce::Justification::centred, false);

    g.setColour (juce::Colour (0x2ed4b481));
    // The faint three-pixel band goes first, so that the brighter line lands on its middle row.
    g.fillRect (0.0f, h / 2.0f - 1.0f, w, 3.0f);
    g.setColour (juce::Colour (0x73d4b481));
    g.fillRect (0.0f, h / 2.0f, w, 1.0f);

    g.setFont (getInterRegular (12.5f));
    g.setColour (juce::Colour (0x8cd4b481));
    for (const auto& label : levelLabels)
        g.drawText (label.text, levelLabelBounds (label.value, h), juce::Justification::left, true);
}
