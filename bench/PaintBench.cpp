// Cost of one full repaint of the editor, painted headless into an image of its size. The
// editor repaints its animated parts about thirty times a second, so this has to stay far
// below 33 ms (target: under 8 ms).

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
void setPlain (BrevaneAudioProcessor& p, const juce::ParameterID& id, float value)
{
    auto* parameter = p.parameters.getParameter (id.getParamID());
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A busy but ordinary picture: spectra of a harmonic tone over noise, three equaliser bands
// on with one panel open, both knob sections on so their glow animates.
void BM_PaintEditor (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    BrevaneAudioProcessor processor;
    namespace id = ParameterIDs;
    for (auto* on : { &id::eq1En, &id::eq2En, &id::eq4En, &id::nrEnabled, &id::resoEnabled })
        setPlain (processor, *on, 1.0f);
    setPlain (processor, id::eq2Gain, 6.0f);
    processor.setPlayConfigDetails (2, 2, rate, block);
    processor.prepareToPlay (rate, block);

    BrevaneAudioProcessorEditor editor (processor);
    editor.stopTimer();

    std::mt19937 rng (5);
    std::normal_distribution<float> noise (0.0f, 0.01f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int n = 0;
    for (int b = 0; b < 200; ++b)
    {
        for (int i = 0; i < block; ++i, ++n)
        {
            float s = noise (rng);
            for (int h = 1; h <= 8; ++h)
                s += 0.1f / (float) h * std::sin (juce::MathConstants<float>::twoPi * 220.0f * (float) h * (float) n / (float) rate);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
        processor.processBlock (buffer, midi);
        if (b % 3 == 0)
            editor.timerCallback();
    }
    editor.eqCurve.setSelectedBand (1);

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (400, 200));
    }
}
BENCHMARK (BM_PaintEditor)->Unit (benchmark::kMillisecond)->MinTime (1.0);
} // namespace
