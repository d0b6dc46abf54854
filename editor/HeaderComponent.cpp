/*
 * Paints a fading band with a two-part title centred on it. Text widths are measured from the
 * fonts at each call, so the layout follows the actual glyphs. titleGroupLeft repeats the sum that
 * paint uses for its left edge; fonts, gap and formula have to change in both together.
 */
#include "editor/HeaderComponent.h"

#include "editor/LookAndFeel_QV3.h"

namespace
{
const juce::String title ("QV-3");
const juce::String subtitle ("BREVANE");
constexpr float groupGap = 7.0f;

// Drops the fraction, so that text boxes start on whole pixels.
float trunc (float v) { return (float) (int) v; }
} // namespace

float HeaderComponent::titleGroupLeft (float width)
{
    const float e = getInterBold (26.0f).getStringWidthFloat (title);
    const float o = getInterBold (14.0f).getStringWidthFloat (subtitle);
    return (width - (e + groupGap + o)) * 0.5f;
}

void HeaderComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();

    juce::ColourGradient band (juce::Colour (0xc70c121e), 0.0f, 0.0f, juce::Colour (0x00000000), 0.0f, bandHeight, false);
    band.addColour (0.55, juce::Colour (0x730a0f18));
    g.setGradientFill (band);
    g.fillRect (0.0f, 0.0f, w, bandHeight);

    const auto titleFont = getInterBold (26.0f);
    const auto subtitleFont = getInterBold (14.0f);
    const float e = titleFont.getStringWidthFloat (title);
    const float o = subtitleFont.getStringWidthFloat (subtitle);
    // With a title of 60, a subtitle of 73 and a width of 400, the group is 140 wide and starts at
    // 130.
    const float t = (w - (e + groupGap + o)) * 0.5f;

    g.setFont (titleFont);
    g.setColour (juce::Colour (0x40f0d296));
    // A faint copy, one pixel to the left and one down, goes under the title and gives it a soft
    // edge. It has to be drawn first.
    g.drawText (title, juce::Rectangle<float> (trunc (t - 1.0f), 4.0f, trunc (e) + 2.0f, 28.0f), juce::Justification::left, true);
    g.setColour (juce::Colour (0xffe8c87a));
    // The extra pixel makes up for the dropped fraction: a text 60.7 wide gets a box of 61, so it
    // is not shortened with an ellipsis.
    g.drawText (title, juce::Rectangle<float> (trunc (t), 3.0f, trunc (e) + 1.0f, 28.0f), juce::Justification::left, true);

    g.setFont (subtitleFont);
    g.setColour (juce::Colour (0xbfb4945c));
    g.drawText (subtitle, juce::Rectangle<float> (trunc (t + e + groupGap), 10.0f, trunc (o) + 2.0f, 18.0f),
                juce::Justification::left, true);
}

bool HeaderComponent::hitTest (int, int)
{
    return false;
}
