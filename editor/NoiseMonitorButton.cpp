/*
 * Flips and reports the delta state on a press, then paints a headphone icon and a caption over
 * the shared switch chrome. The state lives in isOn alone, so paint() needs nothing but that flag.
 */
#include "editor/NoiseMonitorButton.h"

#include "editor/LookAndFeel_QV3.h"

#include <cmath>

void NoiseMonitorButton::mouseDown (const juce::MouseEvent&)
{
    // Toggles on the press, with any mouse button.
    isOn = ! isOn;
    // The flag is already flipped here, so the callback sees the new state. Calling an empty
    // std::function would throw, hence the test.
    if (onToggle)
        onToggle (isOn);
    repaint();
}

void NoiseMonitorButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    paintSwitchChrome (g, w, h, isOn, 5.3f, 4.0f);
    // A second, fainter highlight on the very top row (the glow starts two rows lower).
    g.setColour (juce::Colour (0x26ffffff));
    g.drawLine (5.0f, 0.5f, w - 5.0f, 0.5f, 1.0f);

    const juce::Colour textColour (isOn ? 0xfff0ca95 : 0xd9c89b5a);
    const juce::Colour iconColour (isOn ? 0xfff0ca95 : 0x47c89b5a);

    const auto font = getInterBold (12.0f);
    const juce::String text ("DELTA");
    const float v = font.getStringWidthFloat (text);
    // Centres icon and caption as one group: 10 px of icon, 5 px of gap, then the text. With w =
    // 63 and v = 38, left is 5 and the text starts at 20.
    const float left = (w - (v + 15.0f)) * 0.5f;
    const float top = (h - 10.0f) * 0.5f;

    // Headphones, designed on a 13-unit grid and drawn 10 px wide.
    const float s = 10.0f / 13.0f;
    auto at = [&] (float x, float y) { return juce::Point<float> (left + s * x, top + s * y); };

    juce::Path band;
    // The band's ends lie inside the ear cups, which start higher at y = 6.5, so the joints are
    // covered.
    band.startNewSubPath (at (1.8f, 8.0f));
    band.quadraticTo (at (1.8f, 1.5f), at (6.5f, 1.5f));
    band.quadraticTo (at (11.2f, 1.5f), at (11.2f, 8.0f));
    g.setColour (iconColour);
    g.strokePath (band, juce::PathStrokeType (1.5f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.fillRoundedRectangle (left + s * 0.3f, top + s * 6.5f, s * 3.0f, s * 3.8f, 1.2f * s);
    g.fillRoundedRectangle (left + s * 9.7f, top + s * 6.5f, s * 3.0f, s * 3.8f, 1.2f * s);

    g.setFont (font);
    g.setColour (textColour);
    // The start is cut to a whole pixel and the width rounded up plus one, leaving room so the
    // caption is not shortened to an ellipsis.
    g.drawText (text, juce::Rectangle<float> ((float) (int) (left + 15.0f), 0.0f, (float) ((int) std::ceil (v) + 1), (float) (int) h),
                juce::Justification::centredLeft, true);
}
