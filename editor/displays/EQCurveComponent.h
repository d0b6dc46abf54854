#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "dsp/EqDesign.h"

#include <array>
#include <functional>

// Panel texts: "999 Hz" below 1 kHz (whole hertz, cut), "1.00 kHz" from there, "+0.0 dB".
juce::String formatBandFrequency (float hz);
juce::String formatBandGain (float db);
juce::String formatBandQ (float q);

// Where a panel row draws its label, its value and the "< >" drag hint: the value keeps clear
// of the hint, so the widest values ("20.00 kHz", "-18.0 dB") never run under it.
struct BandRowLayout
{
    juce::Rectangle<int> label, value, hint;
};
BandRowLayout layoutBandRow (juce::Rectangle<float> row) noexcept;

// One band's section as drawn.
using EqDisplayCoefficients = eqdesign::Section<double>;

// The equaliser's combined response drawn over the analyser, with a draggable numbered handle
// per band (frequency across, gain up and down), double-click on/off, wheel Q, and a panel for
// the selected band whose rows are dragged sideways. Every value shown or changed is a host
// parameter; nothing is cached between events.
class EQCurveComponent : public juce::Component
{
public:
    static constexpr int numBands = 4;
    // The drawn response is designed and evaluated at this rate whatever the host runs at,
    // so the curve does not change shape with the session's rate.
    static constexpr double displaySampleRate = 44100.0;

    explicit EQCurveComponent (juce::AudioProcessorValueTreeState& valueTreeState);
    ~EQCurveComponent() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    // Called when a press hits neither a handle nor the open panel.
    std::function<void()> onBackgroundClick;

    // A band whose frequency, gain, Q or on/off parameter is absent from the tree is left
    // out: it has no handle, adds nothing to the curve and cannot be selected.
    bool hasBand (int band) const;
    float getBandFrequency (int band) const;
    float getBandGain (int band) const;
    float getBandQ (int band) const;
    bool isBandEnabled (int band) const;
    bool isBandPeak (int band) const;

    float frequencyToX (float frequency) const;
    float xToFrequency (float x) const;
    float gainToY (float gainDb) const;
    float yToGain (float y) const;
    juce::Point<float> getHandlePosition (int band) const;

    // Band whose handle is within reach of `point` (enabled bands first, then the lower
    // number), or -1.
    int findBandAt (juce::Point<float> point) const;

    EqDisplayCoefficients makeDisplayCoefficients (int band) const;
    static double getMagnitudeDb (const EqDisplayCoefficients& coefficients, double frequency);

    int getSelectedBand() const noexcept { return selectedBand; }
    // Opens the panel of `band` (-1 closes it) as a press on its handle would, without
    // touching any parameter.
    void setSelectedBand (int band);

private:
    void drawBandPanel (juce::Graphics& g, int band);

    enum Row { freqRow = 0, gainRow = 1, qRow = 2 };

    juce::RangedAudioParameter* rowParameter (int band, int row) const;

    juce::AudioProcessorValueTreeState& valueTreeState;
    std::array<juce::RangedAudioParameter*, numBands> frequencyParameters {};
    std::array<juce::RangedAudioParameter*, numBands> gainParameters {};
    std::array<juce::RangedAudioParameter*, numBands> qParameters {};
    std::array<juce::RangedAudioParameter*, numBands> enabledParameters {};
    std::array<juce::RangedAudioParameter*, numBands> typeParameters {};

    int selectedBand = -1;
    int draggedBand = -1;
    juce::Rectangle<float> panelArea;
    juce::Rectangle<float> freqRowArea, gainRowArea, qRowArea;
    juce::Rectangle<float> enableToggleArea;
    juce::Rectangle<float> typeButtonArea, peakButtonArea;
    bool isValueDragging = false;
    int valueDragRow = -1;
    int valueDragBand = -1;
    float valueDragStartX = 0.0f;
    float valueDragStartValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQCurveComponent)
};
