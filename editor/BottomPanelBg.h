#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The rounded plate behind the learn and delta buttons, the two reduction knobs and the small
// switches, with the section title and a glow behind each knob. Passive: clicks fall through.
class BottomPanelBg : public juce::Component
{
public:
    BottomPanelBg();

    void paint (juce::Graphics& g) override;

    // A row of switches along the bottom, below the knobs, this high: the title and the glows
    // keep their places above the knobs.
    void setSwitchRowHeight (float height);

    // Box of the "REDUCTION" title, above the two knobs.
    static juce::Rectangle<int> titleBounds (float width, float height);
    static std::array<juce::Point<float>, 2> glowCentres (float width, float height);

private:
    float switchRowHeight = 0.0f;
};
