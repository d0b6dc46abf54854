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
