#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Title band across the top of the editor. Transparent to the mouse: presses fall through to
// the equaliser curve below it.
class HeaderComponent : public juce::Component
{
public:
    static constexpr float bandHeight = 55.0f;

    void paint (juce::Graphics& g) override;
    bool hitTest (int x, int y) override;

    // Left edge of the "QV-3" title: the title, a 7 px gap and the subtitle are centred as one group.
    static float titleGroupLeft (float width);
};
