#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Stand-in for the editor's Inter font helpers until they exist in the code base: the same
// nominal-size convention (height = size * 1.05) on the framework's default typeface.
namespace DisplayFonts
{
inline juce::Font bold (float size) { return juce::Font (size * 1.05f, juce::Font::bold); }
inline juce::Font regular (float size) { return juce::Font (size * 1.05f, juce::Font::plain); }
} // namespace DisplayFonts
