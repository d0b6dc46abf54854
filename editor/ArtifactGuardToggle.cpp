/*
 * Draws a lamp and a caption from the parameter's current value and flips that value on a left
 * press. No copy of the state is kept: isOn reads the parameter each time, so the attachment's
 * callback has nothing to store and just asks for a repaint. The parameter is held by reference
 * and must outlive the component.
 */
#include "editor/ArtifactGuardToggle.h"

#include "editor/LookAndFeel_QV3.h"

ArtifactGuardToggle::ArtifactGuardToggle (juce::RangedAudioParameter& guardParameter)
    : parameter (guardParameter),
      attachment (guardParameter, [this] (float) { repaint(); })
{
    setTitle ("Artifact Guard");
}

void ArtifactGuardToggle::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    // The attachment takes the value in the parameter's own units while isOn reads the normalised
    // one, so 0 and 1 mean off and on in both just for a range of 0 to 1.
    attachment.setValueAsCompleteGesture (isOn() ? 0.0f : 1.0f);
    repaint();
}

void ArtifactGuardToggle::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const bool on = isOn();

    // The chrome of the delta button, a size smaller.
    paintSwitchChrome (g, w, h, on, 4.5f, 3.5f);

    const auto font = getInterBold (10.0f);
    const juce::String text ("GUARD");
    const float textWidth = font.getStringWidthFloat (text);
    const float lamp = 5.0f, gap = 5.0f;
    // Lamp, gap and text are centred as one group: with w = 80 and a text of 40, left is 15 and
    // the text starts at 25.
    const float left = (w - (lamp + gap + textWidth)) * 0.5f;
    const float cy = h * 0.5f;

    // A lamp in the noise knob's cyan: lit with a halo when on, a dark socket when off.
    const juce::Colour cyan (0xff00d4ff);
    if (on)
    {
        g.setColour (cyan.withAlpha ((juce::uint8) 76));
        // Two pixels larger on each side than the lamp, and drawn before it so that the lamp stays
        // crisp on top.
        g.fillEllipse (left - 2.0f, cy - lamp * 0.5f - 2.0f, lamp + 4.0f, lamp + 4.0f);
        g.setColour (cyan.withAlpha ((juce::uint8) 230));
    }
    else
    {
        g.setColour (juce::Colour (0x1fffffff));
    }
    g.fillEllipse (left, cy - lamp * 0.5f, lamp, lamp);

    g.setFont (font);
    g.setColour (juce::Colour (on ? 0xfff0ca95 : 0xb3c89b5a));
    g.drawText (text, juce::Rectangle<float> (left + lamp + gap, 0.0f, textWidth + 2.0f, h),
                juce::Justification::centredLeft, false);
}
