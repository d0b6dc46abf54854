#pragma once

// What the equaliser curve's own files share: the frequency axis, which bands choose their
// shape, and the drawing shorthands of its painters. Not for use outside the curve.

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/Parameters.h"

namespace eqcurve
{
constexpr float lnFrequencySpan = 6.90776f; // ln (20000 / 20)

// Bands 1 and 4 switch between a pass filter and a peak; bands 2 and 3 are always peaks.
inline bool hasTypeChoice (int band) noexcept
{
    return band >= 0 && band < (int) eqBandParams.size() && eqBandParams[(size_t) band].type.has_value();
}

inline juce::Colour colourAt (juce::uint32 argb) { return juce::Colour (argb); }

inline void fillCircle (juce::Graphics& g, juce::Rectangle<float> box) { g.fillEllipse (box); }
} // namespace eqcurve
