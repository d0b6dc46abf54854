#pragma once

#include "analysis/Spectrogram.h"

#include <juce_graphics/juce_graphics.h>

namespace qv3cli
{
// Before above after on one picture, log frequency axis, shared colour scale with a legend.
struct SpectrogramPicture
{
    static constexpr int width = 1200;
    static constexpr int plotLeft = 64, plotRight = 96, top = 52, panelHeight = 280, gap = 40, bottom = 44;
    static constexpr int plotWidth = width - plotLeft - plotRight;
    static constexpr int height = top + 2 * panelHeight + gap + bottom;
    static constexpr float floorDb = -120.0f, ceilingDb = -20.0f;
    static constexpr double minHz = 30.0, maxHz = 20000.0;
};

juce::Image drawSpectrogramComparison (const juce::AudioBuffer<float>& before, const juce::AudioBuffer<float>& after,
                                       double sampleRate, const juce::String& title);

bool writePng (const juce::Image& image, const juce::File& file);
} // namespace qv3cli
