// Cost of one full repaint of what the editor shows about thirty times a second, painted
// headless into an image the size of the editor.

#include "editor/SpectrumDisplayData.h"
#include "editor/displays/EQCurveComponent.h"
#include "editor/displays/PostSpectrumComponent.h"
#include "editor/displays/ReductionKnob.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
void setPlain (BrevaneAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A busy but ordinary picture: both spectra full of detail, three bands on with one panel
// open, both knob sections on so their glow animates.
void BM_PaintDisplays (benchmark::State& state)
{
    BrevaneAudioProcessor processor;
    for (auto* id : { "eq1En", "eq2En", "eq4En", "nrEnabled", "resoEnabled" })
        setPlain (processor, id, 1.0f);
    setPlain (processor, "eq2Gain", 6.0f);

    SpectrumDisplayData data;
    for (int i = 0; i < SpectrumDisplayData::numBins; ++i)
    {
        const float x = (float) i / 1024.0f;
        data.inputSpectrumSmoothed[i] = 0.75f - 0.4f * x + 0.1f * std::sin ((float) i * 0.05f);
        data.outputSpectrumSmoothed[i] = 0.6f * data.inputSpectrumSmoothed[i];
    }

    PostSpectrumComponent spectrum (&data);
    EQCurveComponent eqCurve (processor.parameters);
    ReductionKnob noiseKnob (processor.parameters, "tarvishAmount", "nrEnabled", "NOISE", false);
    ReductionKnob resonanceKnob (processor.parameters, "resoAmount", "resoEnabled", "RESONANCE", true);

    juce::Component editorArea;
    editorArea.setSize (945, 462);
    for (auto* c : std::initializer_list<juce::Component*> { &spectrum, &eqCurve, &noiseKnob, &resonanceKnob })
        editorArea.addAndMakeVisible (c);
    spectrum.setBounds (0, 0, 945, 462);
    eqCurve.setBounds (0, 0, 945, 462);
    noiseKnob.setBounds (433, 334, 84, 105);
    resonanceKnob.setBounds (528, 334, 84, 105);
    eqCurve.setSelectedBand (1);

    juce::Image image (juce::Image::ARGB, 945, 462, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editorArea.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (400, 200));
    }
}
BENCHMARK (BM_PaintDisplays)->Unit (benchmark::kMillisecond)->MinTime (1.0);
} // namespace
