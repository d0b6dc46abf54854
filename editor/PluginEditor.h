#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/AnalyzerScaleComponent.h"
#include "editor/BottomPanelBg.h"
#include "editor/HeaderComponent.h"
#include "editor/LearnButtonComponent.h"
#include "editor/LookAndFeel_QV3.h"
#include "editor/NoiseMonitorButton.h"
#include "editor/ParameterSwitch.h"
#include "editor/SpectrumDisplayData.h"
#include "editor/displays/EQCurveComponent.h"
#include "editor/displays/PostSpectrumComponent.h"
#include "editor/displays/ReductionKnob.h"
#include "plugin/PluginProcessor.h"

#include <array>
#include <functional>
#include <vector>

// The plug-in's window: a fixed 945 x 462 canvas. It owns every component, refreshes the
// animated ones from a 33 ms timer, and performs the learn and delta actions that the
// buttons only report. Nothing of it outlives the window.
//
// Members are public so that tests and the picture tool can drive the refresh and inspect
// the children.
class BrevaneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Timer
{
public:
    static constexpr int editorWidth = 945;
    static constexpr int editorHeight = 462;
    static constexpr int refreshIntervalMs = 33;
    // Used until the host has set a sample rate.
    static constexpr double fallbackSampleRate = 44100.0;
    // The bottom panel's row of switches under the knobs' label strips.
    static constexpr int switchRowHeight = 22;

    explicit BrevaneAudioProcessorEditor (BrevaneAudioProcessor& processor);
    ~BrevaneAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    void setControlsDimmed (bool dimmed);
    // The controls on the bottom panel, in stacking order: each one dims with the panel and,
    // when pressed, brings the panel back to full opacity.
    std::array<juce::Component*, 8> bottomControls() noexcept;

    // Tells the processor to start a learning pass (the learn button's action).
    void startLearning();
    // Switches the processor's delta monitor (the delta button's action).
    void setDeltaMonitor (bool on);

    class PanelClickListener : public juce::MouseListener
    {
    public:
        void mouseDown (const juce::MouseEvent&) override
        {
            if (onClick)
                onClick();
        }
        std::function<void()> onClick;
    };

    BrevaneAudioProcessor& audioProcessor;
    LookAndFeel_QV3 lookAndFeel;
    SpectrumDisplayData displayData;
    PostSpectrumComponent spectrum;
    AnalyzerScaleComponent scale;
    EQCurveComponent eqCurve;
    LearnButtonComponent learnButton;
    ReductionKnob noiseKnob;
    ReductionKnob resonanceKnob;
    NoiseMonitorButton deltaButton;
    ParameterSwitch guardSwitch;         // under the delta button
    ParameterSwitch humSwitch;           // under the guard
    ParameterSwitch noiseTrackingSwitch; // under the noise knob
    ParameterSwitch resoTrackingSwitch;  // under the resonance knob
    BottomPanelBg bottomPanel;
    HeaderComponent header;
    bool wasLearning = false;
    bool controlsDimmed = false;
    PanelClickListener panelClickListener;
    std::vector<float> stagedInputSpectrum, stagedOutputSpectrum;
    // Where each refresh reads the learning state; replaceable, so that a picture can show
    // any state without running a pass.
    std::function<BrevaneAudioProcessor::LearningStatus()> learningStatus;
    BrevaneAudioProcessor::DisplayFeedSubscription displayFeed;

private:
    void switchLearningOff();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrevaneAudioProcessorEditor)
};

// One smoothing step of the display: power follows a rise with weight 0.55 on the old value
// and a fall with 0.92. Returns the new power.
float smoothDisplayPower (float level, float previousPower) noexcept;
