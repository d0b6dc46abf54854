/*
 * Shows and flips one host parameter without keeping a copy of its state. Presses and painting
 * both read the parameter through isOn(), and the attachment requests a repaint when the value
 * changes.
 */
#include "editor/ParameterSwitch.h"

#include "editor/LookAndFeel_QV3.h"

ParameterSwitch::ParameterSwitch (juce::RangedAudioParameter& p, const juce::String& labelText, juce::Colour lamp)
    : parameter (p),
      label (labelText),
      lampColour (lamp),
      attachment (p, [this] (float) { repaint(); })
{
    setTitle (p.getName (64));
}

void ParameterSwitch::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    // The attachment takes a value in the parameter's own units, so the flip relies on a 0 to 1
    // range, matching the 0.5 threshold in isOn().
    attachment.setValueAsCompleteGesture (isOn() ? 0.0f : 1.0f);
    repaint();
}

void ParameterSwitch::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // Read once, so chrome, lamp and label agree within one paint even if the parameter changes
    // meanwhile.
    const bool on = isOn();

    // The chrome of the delta button, a size smaller.
    paintSwitchChrome (g, w, h, on, 4.5f, 3.5f);

    const auto font = getInterBold (10.0f);
    const float textWidth = font.getStringWidthFloat (label);
    const float lamp = 5.0f, gap = 5.0f;
    // Lamp, gap and label are centred together: w = 63 with a 33 px label puts the lamp at 10 and
    // the label at 20.
    const float left = (w - (lamp + gap + textWidth)) * 0.5f;
    const float cy = h * 0.5f;

    // Lit with a halo when on, a dark socket when off.
    if (on)
    {
        g.setColour (lampColour.withAlpha ((juce::uint8) 76));
        // The 9 px halo goes down before the 5 px lamp, which is filled on top of it.
        g.fillEllipse (left - 2.0f, cy - lamp * 0.5f - 2.0f, lamp + 4.0f, lamp + 4.0f);
        g.setColour (lampColour.withAlpha ((juce::uint8) 230));
    }
    else
    {
        g.setColour (juce::Colour (0x1fffffff));
    }
    g.fillEllipse (left, cy - lamp * 0.5f, lamp, lamp);

    g.setFont (font);
    g.setColour (juce::Colour (on ? 0xfff0ca95 : 0xb3c89b5a));
    g.drawText (label, juce::Rectangle<float> (left + lamp + gap, 0.0f, textWidth + 2.0f, h),
                juce::Justification::centredLeft, false);
}
