/*
 * Lays out and paints the plate from fixed section sizes and whatever space is left around them.
 * The helpers below give the gaps, titleBounds and glowCentres build on those, and paint uses
 * both. The height given to these two must already exclude the switch row, while the plate itself
 * fills the whole component.
 */
#include "editor/BottomPanelBg.h"

#include "editor/LookAndFeel_QV3.h"

namespace
{
constexpr float buttonColumn = 97.0f;
constexpr float knobSection = 200.0f;
constexpr float sectionHeight = 105.0f;

// The space left by the two columns is shared by three equal gaps: left, middle and right. At
// width 360 each is 21, which puts the knob section at 139. Below 297 the gap turns negative.
float sideGap (float width) { return (width - buttonColumn - knobSection) / 3.0f; }
float topGap (float height) { return (height - sectionHeight) * 0.5f; }
float knobSectionLeft (float width) { return sideGap (width) + buttonColumn + sideGap (width); }
} // namespace

BottomPanelBg::BottomPanelBg()
{
    setInterceptsMouseClicks (false, false);
}

void BottomPanelBg::setSwitchRowHeight (float height)
{
    switchRowHeight = height;
    repaint();
}

juce::Rectangle<int> BottomPanelBg::titleBounds (float width, float height)
{
    return { juce::roundToInt (knobSectionLeft (width)), juce::roundToInt (topGap (height)), (int) knobSection, (int) sectionHeight };
}

std::array<juce::Point<float>, 2> BottomPanelBg::glowCentres (float width, float height)
{
    const float g = knobSectionLeft (width);
    // The offsets 52.5 and 147.5 lie evenly about the middle of the 200-pixel section, so both
    // centres move with its left edge.
    const float y = topGap (height) + 48.5f;
    return { { { g + 52.5f, y }, { g + 147.5f, y } } };
}

void BottomPanelBg::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xb8121a2a), 0.0f, 0.0f, juce::Colour (0xad0a101e), w, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 10.5f);

    g.setFont (getInterBold (13.5f));
    g.setColour (juce::Colour (0xbfb4945c));
    // With a height of 145 and a switch row of 20, the layout sees 125 and the section starts 10
    // pixels down.
    const float knobsHeight = h - switchRowHeight;
    g.drawText ("REDUCTION", titleBounds (w, knobsHeight), juce::Justification::centredTop, true);

    for (const auto& c : glowCentres (w, knobsHeight))
    {
        // The radial gradient reaches full transparency 53 pixels from the centre, about where the
        // ellipse ends, so no rim shows.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x0a00c8dc), c.x, c.y, juce::Colour (0x00000000), c.x, c.y + 53.0f, true));
        g.fillEllipse (c.x - 53.0f, c.y - 53.0f, 105.0f, 105.0f);
    }
}
