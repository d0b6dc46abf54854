#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// A small push switch for an on/off host parameter (GUARD, HUM, TRACK): the chrome of the
// delta button a size smaller, a lamp in the colour of the section it belongs to and a short
// label in capitals. A press flips it (one complete gesture); a change from elsewhere (the
// host's automation, a restored state) repaints it. Its accessible title is the parameter's
// host name.
class ParameterSwitch : public juce::Component
{
public:
    ParameterSwitch (juce::RangedAudioParameter& parameter, const juce::String& label, juce::Colour lampColour);

    bool isOn() const noexcept { return parameter.getValue() > 0.5f; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    juce::RangedAudioParameter& parameter;
    const juce::String label;
    const juce::Colour lampColour;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE (ParameterSwitch)
};
