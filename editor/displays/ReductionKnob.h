#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Sizes of a knob of a given width and height; every paint derives its drawing from these.
struct ReductionKnobGeometry
{
    float cx = 0.0f;          // centre x
    float areaHeight = 0.0f;  // height of the knob area above the label strip
    float cy = 0.0f;          // centre y
    float arcRadius = 0.0f;   // radius of the arc of amount dots (R)
    float bodyRadius = 0.0f;  // r1
    float faceRadius = 0.0f;  // Hr
    int dotCount = 0;         // n
    float dotRadius = 0.0f;   // l
    juce::Rectangle<float> toggleArea;
};

ReductionKnobGeometry computeReductionKnobGeometry (float width, float height) noexcept;

// The label strip's font: bold at 13, made smaller only as far as a long label needs to read
// in full inside the strip, clear of its rounded ends.
juce::Font reductionKnobLabelFont (const juce::String& label, float stripWidth);

// Large rotary control of the bottom panel: vertical drag sets the amount, the label strip
// switches the section on and off, and an animated glow follows the amount while it is on.
// It has no timer: the editor repaints it on every refresh tick.
class ReductionKnob : public juce::Component
{
public:
    ReductionKnob (juce::AudioProcessorValueTreeState& valueTreeState,
                   const juce::String& amountParameterID,
                   const juce::String& enabledParameterID,
                   const juce::String& label,
                   bool resonanceStyle);
    ~ReductionKnob() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    // Clock of the glow animation; replaceable so pictures and tests can fix the moment.
    std::function<juce::uint32()> millisecondClock = [] { return juce::Time::getMillisecondCounter(); };

private:
    bool isSectionOn() const;
    float getAmount() const;

    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::RangedAudioParameter* amountParameter = nullptr;
    juce::RangedAudioParameter* enabledParameter = nullptr;
    juce::String label;
    bool resonanceStyle = false;

    float dragStartY = 0.0f;
    float dragStartValue = 0.0f;
    bool isDragging = false;
    juce::Rectangle<float> toggleArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReductionKnob)
};
