#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The rounded plate behind the learn and delta buttons and the two reduction knobs, with the
// section title and a glow behind each knob. Passive: clicks fall through.
class BottomPanelBg : public juce::Component
{
public:
    BottomPanelBg();

    void paint (juce::Graphics& g) override;

    // Box of the "REDUCTION" title, above the two knobs.
    static juce::Rectangle<int> titleBounds (float width, float height);
    static std::array<juce::Point<float>, 2> glowCentres (float width, float height);
};
