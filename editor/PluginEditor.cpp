#include "editor/PluginEditor.h"

#include "editor/EqualiserResponse.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

namespace
{
juce::RangedAudioParameter& parameterOf (BrevaneAudioProcessor& p, const juce::ParameterID& id)
{
    return *p.parameters.getParameter (id.getParamID());
}

// Lamp colours: the noise knob's cyan for what belongs to the noise reduction, the resonance
// knob's violet for the resonance stage, an amber of its own for hum removal, a stage apart
// (a gold lamp would vanish on the gold face of a switch that is on).
const juce::Colour noiseLamp (0xff00d4ff), resonanceLamp (0xffc850ff), humLamp (0xffffa94d);
} // namespace

float smoothDisplayPower (float level, float previousPower) noexcept
{
    const float power = level * level;
    const float c = power > previousPower ? 0.55f : 0.92f;
    return (1.0f - c) * power + c * previousPower;
}

BrevaneAudioProcessorEditor::BrevaneAudioProcessorEditor (BrevaneAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      spectrum (&displayData),
      eqCurve (p.parameters),
      learnButton (&displayData),
      noiseKnob (p.parameters, ParameterIDs::tarvishAmount.getParamID(), ParameterIDs::nrEnabled.getParamID(), "NOISE", false),
      resonanceKnob (p.parameters, ParameterIDs::resoAmount.getParamID(), ParameterIDs::resoEnabled.getParamID(), "RESONANCE", true),
      guardSwitch (parameterOf (p, ParameterIDs::artifactGuard), "GUARD", noiseLamp),
      humSwitch (parameterOf (p, ParameterIDs::humRemoval), "HUM", humLamp),
      noiseTrackingSwitch (parameterOf (p, ParameterIDs::noiseTracking), "TRACK", noiseLamp),
      resoTrackingSwitch (parameterOf (p, ParameterIDs::resoTracking), "TRACK", resonanceLamp),
      learningStatus ([&p] { return p.getLearningStatus(); }),
      displayFeed (p) // only the left channel's spectra are shown
{
    setName ("QV-3");

    spectrum.setInterceptsMouseClicks (false, false);
    scale.setInterceptsMouseClicks (false, false);
    bottomPanel.setInterceptsMouseClicks (false, false);
    bottomPanel.setSwitchRowHeight ((float) switchRowHeight);

    setLookAndFeel (&lookAndFeel);
    setSize (editorWidth, editorHeight);

    for (auto* child : std::initializer_list<juce::Component*> { &spectrum, &scale, &eqCurve, &bottomPanel, &header })
        addAndMakeVisible (child);
    for (auto* control : bottomControls())
        addAndMakeVisible (control);

    // A delta monitor left on by an earlier window is still on in the processor: show it.
    deltaButton.isOn = audioProcessor.isDeltaMonitorOn();

    learnButton.onClick = [this] { startLearning(); };
    deltaButton.onToggle = [this] (bool on) { setDeltaMonitor (on); };
    eqCurve.onBackgroundClick = [this] { setControlsDimmed (! controlsDimmed); };
    panelClickListener.onClick = [this] { setControlsDimmed (false); };
    // The noise reduction acts with a learned profile, or without one while it tracks the
    // noise; the learn button keeps showing only whether a profile was learned.

    for (auto* control : bottomControls())
        control->addMouseListener (&panelClickListener, true);

    startTimer (refreshIntervalMs);
}

BrevaneAudioProcessorEditor::~BrevaneAudioProcessorEditor()
{
    stopTimer();
    // The listener is destroyed before the controls that carry it.
    for (auto* control : bottomControls())
        control->removeMouseListener (&panelClickListener);
    setLookAndFeel (nullptr);
}

void BrevaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    juce::ColourGradient base (juce::Colour (0xff1e2430), 0.0f, 0.0f, juce::Colour (0xff0c1018), w, h, false);
    base.addColour (0.42, juce::Colour (0xff141a24));
    g.setGradientFill (base);
    g.fillAll();

    const float cx = 0.45f * w, cy = 0.35f * h;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x33784108), cx, cy, juce::Colour (0x00000000), cx, cy + 0.62f * h, true));
    g.fillAll();

    // Faint diagonal hatching across the whole window.
    const float theta = -0.9075712f;
    const float d = std::sqrt (w * w + h * h);
    const float dx = std::cos (theta), dy = std::sin (theta);
    const int n = 2 + (int) std::floor (d / 22.0f);
    g.setColour (juce::Colour (0x04ffffff));
    for (int i = -n; i < n; ++i)
    {
        const float u = 22.0f * (float) i;
        const float px = w / 2.0f - u * dy, py = h / 2.0f + u * dx;
        g.drawLine (px - d * dx, py - d * dy, px + d * dx, py + d * dy, 1.0f);
    }
}

void BrevaneAudioProcessorEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    spectrum.setBounds (0, 0, w, h);
    scale.setBounds (0, 0, w, h);
    eqCurve.setBounds (0, 0, w, h);
    header.setBounds (0, 0, w, 55);

    // The panel ends where it always ended, above the frequency labels; it grows upwards by
    // the row of switches, and the controls above that row keep their places in it.
    const int x0 = (w - 317) / 2;
    const int xl = (2 * x0 + 43) / 2;
    const int top = h - 145 - switchRowHeight;
    bottomPanel.setBounds (x0, top, 317, 122 + switchRowHeight);
    learnButton.setBounds (xl, top + 25, 84, 36);
    deltaButton.setBounds (xl + 11, top + 74, 63, 23);
    noiseKnob.setBounds (x0 + 119, top + 17, 84, 105);
    resonanceKnob.setBounds (x0 + 214, top + 17, 84, 105);
    // Under the delta button, on the row of the knobs' label strips.
    guardSwitch.setBounds (xl + 11, top + 100, 63, 16);
    // The switch row, clear of the knobs' boxes: hum removal under the guard, each tracking
    // switch under its knob.
    const int row = top + 122;
    humSwitch.setBounds (xl + 11, row, 63, 16);
    noiseTrackingSwitch.setBounds (noiseKnob.getX() + 11, row, 63, 16);
    resoTrackingSwitch.setBounds (resonanceKnob.getX() + 11, row, 63, 16);
}

void BrevaneAudioProcessorEditor::timerCallback()
{
    const double hostRate = audioProcessor.getSampleRate();
    const double sampleRate = hostRate > 0.0 ? hostRate : fallbackSampleRate;
    spectrum.sampleRate = (float) sampleRate;

    // While the audio thread is publishing, the last spectra stay for one more tick.
    const bool fresh = audioProcessor.takeDisplaySnapshot (stagedInputSpectrum, stagedOutputSpectrum);

    constexpr int numBins = SpectrumDisplayData::numBins;
    if (fresh)
    {
        std::copy_n (stagedInputSpectrum.begin(), juce::jmin ((size_t) numBins, stagedInputSpectrum.size()), displayData.inputSpectrum);
        std::copy_n (stagedOutputSpectrum.begin(), juce::jmin ((size_t) numBins, stagedOutputSpectrum.size()), displayData.outputSpectrum);

        // The engines measure before the equaliser and the output gain: add their response so
        // that the output curve shows what is heard. The delta view shows the removed part as
        // the engines measured it.
        if (! deltaButton.isOn)
        {
            const EqualiserResponse response (audioProcessor.parameters, sampleRate);
            for (int i = 1; i < numBins; ++i)
            {
                const double level = displayData.outputSpectrum[i] + response.atBin (i) / 90.0;
                // A zero of a band exactly on a bin gives minus infinity, which clamps to the bottom.
                displayData.outputSpectrum[i] = std::isnan (level) ? 0.0f : (float) juce::jlimit (0.0, 1.0, level);
            }
        }
    }

    const auto status = learningStatus();
    displayData.learning = status.learning;
    displayData.profileReady = status.profileReady;
    displayData.learnProgress = status.progress;
    displayData.deltaActive = deltaButton.isOn;

    for (int i = 0; i < numBins; ++i)
    {
        const float p = displayData.inputPower[i] = smoothDisplayPower (displayData.inputSpectrum[i], displayData.inputPower[i]);
        const float q = displayData.outputPower[i] = smoothDisplayPower (displayData.outputSpectrum[i], displayData.outputPower[i]);
        displayData.inputSpectrumSmoothed[i] = std::sqrt (p);
        displayData.outputSpectrumSmoothed[i] = juce::jmin (std::sqrt (p), std::sqrt (q));
    }

    if (wasLearning && ! displayData.learning)
        switchLearningOff();
    wasLearning = displayData.learning;

    spectrum.repaint();
    eqCurve.repaint();
    learnButton.repaint();
    noiseKnob.repaint();
    resonanceKnob.repaint();
}

void BrevaneAudioProcessorEditor::switchLearningOff()
{
    if (auto* parameter = audioProcessor.parameters.getParameter (ParameterIDs::isLearning.getParamID()))
        parameter->setValueNotifyingHost (0.0f);
}

void BrevaneAudioProcessorEditor::startLearning()
{
    audioProcessor.startLearning();
}

void BrevaneAudioProcessorEditor::setDeltaMonitor (bool on)
{
    audioProcessor.setDeltaMonitor (on);
}

void BrevaneAudioProcessorEditor::setControlsDimmed (bool dimmed)
{
    controlsDimmed = dimmed;
    const float alpha = dimmed ? 0.5f : 1.0f;
    auto fade = [alpha] (juce::Component* c) {
        if (std::abs (c->getAlpha() - alpha) > 0.01f) // stored as a byte: 0.5 reads back as 128 / 255
            c->setAlpha (alpha);
    };
    fade (&bottomPanel);
    for (auto* c : bottomControls())
        fade (c);
}

std::array<juce::Component*, 8> BrevaneAudioProcessorEditor::bottomControls() noexcept
{
    return { &learnButton, &deltaButton, &noiseKnob, &resonanceKnob,
             &guardSwitch, &humSwitch, &noiseTrackingSwitch, &resoTrackingSwitch };
}
