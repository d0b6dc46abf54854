#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The "DELTA" toggle: lets the user hear what the spectral stages remove. It keeps its own
// on state and reports every change; the editor stores it into the engines. Not a host
// parameter and not saved.
class NoiseMonitorButton : public juce::Component
{
public:
    ~NoiseMonitorButton() override = default;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void (bool)> onToggle;
    bool isOn = false;
};
