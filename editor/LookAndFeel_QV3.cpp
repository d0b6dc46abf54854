/*
 * Supplies the window background default, the two fonts and the switch face that the editor's own
 * painting code shares. Each font getter builds its typeface on the first call, then only wraps it
 * in a new Font at the wanted height.
 */
#include "editor/LookAndFeel_QV3.h"

#include "QV3Fonts.h"

LookAndFeel_QV3::LookAndFeel_QV3()
{
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff0c1018));
}

namespace
{
constexpr float fontHeightScale = 1.05f;

juce::Font fontOn (const juce::Typeface::Ptr& typeface, float size)
{
    // A nominal 12 therefore gives a height of 12.6.
    return juce::Font (typeface).withHeight (size * fontHeightScale);
}
} // namespace

juce::Font getInterBold (float size)
{
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (QV3Fonts::InterBold_ttf, (size_t) QV3Fonts::InterBold_ttfSize);
    return fontOn (typeface, size);
}

juce::Font getInterRegular (float size)
{
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (QV3Fonts::InterRegular_ttf, (size_t) QV3Fonts::InterRegular_ttfSize);
    return fontOn (typeface, size);
}

void paintSwitchChrome (juce::Graphics& g, float w, float h, bool on, float cornerRadius, float innerRadius)
{
    g.setColour (juce::Colour (on ? 0xff1c1000 : 0xff0e1622));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, cornerRadius);
    g.setColour (juce::Colour (0x33ffffff));
    // Centred on y = 1.5, the one-pixel line fills exactly the second pixel row.
    g.drawLine (4.0f, 1.5f, w - 4.0f, 1.5f, 1.0f);
    g.setColour (juce::Colour (0xcc000000));
    g.drawRoundedRectangle (0.0f, 0.0f, w, h, cornerRadius, 1.0f);
    if (on)
    {
        g.setColour (juce::Colour (0x1fd0aa75));
        // The clamp keeps a box narrower or lower than 4 px from producing a negative size.
        g.fillRoundedRectangle (2.0f, 2.0f, juce::jmax (0.0f, w - 4.0f), juce::jmax (0.0f, h - 4.0f), innerRadius);
    }
}
