/*
 * Times the editor's refresh and painting without a screen. Each benchmark switches the equaliser
 * on in a fresh processor, opens an editor on it, stops the editor's timer so that ticks come only
 * from explicit calls, and writes a fixed pattern into the left engine's display spectra. The
 * refresh benchmark then times the tick itself, while the paint ones run a few ticks first and
 * time drawing into an image in memory.
 */
#include <benchmark/benchmark.h>

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

// One refresh tick of the editor (spectrum copy, four-band equaliser overlay, smoothing)
// without the repaints it schedules, and one full paint of the 945 x 462 window. The window
// gets about 30 of each per second.
static void setEqualiser (BrevaneAudioProcessor& p)
{
    namespace id = ParameterIDs;
    // Values here are normalised to 0..1, so 1.0f is the top of each parameter's range.
    for (auto* on : { &id::eq1En, &id::eq2En, &id::eq3En, &id::eq4En, &id::eq1Type, &id::eq4Type })
        p.parameters.getParameter (on->getParamID())->setValueNotifyingHost (1.0f);
    // A normalised position too, not a gain in decibels.
    p.parameters.getParameter (id::eq2Gain.getParamID())->setValueNotifyingHost (0.7f);
}

static void BM_EditorRefreshTick (benchmark::State& state)
{
    BrevaneAudioProcessor p;
    setEqualiser (p);
    BrevaneAudioProcessorEditor editor (p);
    editor.stopTimer();
    // A sawtooth over the bins: 0.5 up to about 0.76 (0.5 + 0.3 * 6 / 7), then back.
    for (size_t i = 0; i < p.leftEngine.analysisFeed.outputSpectrumDisplay.size(); ++i)
        p.leftEngine.analysisFeed.inputSpectrumDisplay[i] = p.leftEngine.analysisFeed.outputSpectrumDisplay[i] = 0.5f + 0.3f * (float) (i % 7) / 7.0f;

    for (auto _ : state)
    {
        editor.timerCallback();
        benchmark::DoNotOptimize (editor.displayData.outputSpectrumSmoothed[500]);
    }
}
BENCHMARK (BM_EditorRefreshTick)->Unit (benchmark::kMicrosecond);

static void BM_EditorFullPaint (benchmark::State& state)
{
    BrevaneAudioProcessor p;
    setEqualiser (p);
    BrevaneAudioProcessorEditor editor (p);
    editor.stopTimer();
    for (size_t i = 0; i < p.leftEngine.analysisFeed.outputSpectrumDisplay.size(); ++i)
        p.leftEngine.analysisFeed.inputSpectrumDisplay[i] = p.leftEngine.analysisFeed.outputSpectrumDisplay[i] = 0.4f + 0.4f * (float) (i % 13) / 13.0f;
    // Untimed ticks carry the pattern into the editor's smoothed display data before the first
    // paint.
    for (int t = 0; t < 10; ++t)
        editor.timerCallback();

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_EditorFullPaint)->Unit (benchmark::kMillisecond);

// The same paint split by component, to see where the frame time goes.
static void BM_EditorPaintPart (benchmark::State& state)
{
    BrevaneAudioProcessor p;
    setEqualiser (p);
    BrevaneAudioProcessorEditor editor (p);
    editor.stopTimer();
    for (size_t i = 0; i < p.leftEngine.analysisFeed.outputSpectrumDisplay.size(); ++i)
        p.leftEngine.analysisFeed.inputSpectrumDisplay[i] = p.leftEngine.analysisFeed.outputSpectrumDisplay[i] = 0.4f + 0.4f * (float) (i % 13) / 13.0f;
    for (int t = 0; t < 10; ++t)
        editor.timerCallback();

    // The benchmark's argument indexes this array, so its order decides which part each run
    // measures.
    juce::Component* parts[] = { &editor, &editor.spectrum, &editor.scale, &editor.eqCurve, &editor.bottomPanel,
                                 &editor.header, &editor.learnButton, &editor.deltaButton, &editor.noiseKnob };
    auto* part = parts[state.range (0)];
    state.SetLabel (part == &editor ? "editor background" : typeid (*part).name());
    juce::Image image (juce::Image::ARGB, part->getWidth(), part->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        // paint() draws the editor without its children, which have runs of their own; the other
        // parts are painted with their children.
        if (part == &editor)
            editor.paint (g);
        else
            part->paintEntireComponent (g, true);
    }
}
// Indices 0 to 8 match the nine entries of parts; change both together.
BENCHMARK (BM_EditorPaintPart)->DenseRange (0, 8)->Unit (benchmark::kMicrosecond);
