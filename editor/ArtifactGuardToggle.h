#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The small "GUARD" switch under the delta button: the noise reduction's artifact guard,
// a host parameter. A press flips it (one complete gesture); a change from elsewhere (the
// host's automation, a restored state) repaints it.
class ArtifactGuardToggle : public juce::Component
{
public:
    explicit ArtifactGuardToggle (juce::RangedAudioParameter& guardParameter);

    bool isOn() const noexcept { return parameter.getValue() > 0.5f; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE (ArtifactGuardToggle)
};
