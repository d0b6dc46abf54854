/*
 * Drives the whole plugin editor against a real processor, with no host and no running audio.
 * Tests write spectra and flags straight into the engines, call timerCallback by hand as one
 * refresh tick, and read the result from the editor's displayData. Presses go to the child
 * components' mouseDown, and their effect is read back from parameters and engine flags. Other
 * tests fix the layout, the stacking order and which component a click reaches.
 */
#include <gtest/gtest.h>

#include "editor/PluginEditor.h"
#include "editor/AnalyzerScaleComponent.h"
#include "editor/displays/ReductionKnob.h"
#include "plugin/PluginProcessor.h"
#include "support/LockHeldElsewhere.h"
#include "support/MouseEvents.h"
#include "support/ProcessorRunner.h"

#include <cmath>

namespace
{
constexpr int numBins = SpectrumDisplayData::numBins;

// Processor and editor for one test. The processor is declared first so that it is destroyed last,
// after the editor that refers to it.
struct EditorSetup
{
    EditorSetup()
    {
        // With the four bands off and no output gain the equaliser is flat, so a tick shows the
        // published output unchanged unless a test asks for more.
        for (const auto* id : { &ParameterIDs::eq1En, &ParameterIDs::eq2En, &ParameterIDs::eq3En, &ParameterIDs::eq4En })
            set (*id, 0.0f);
        editor = std::make_unique<BrevaneAudioProcessorEditor> (processor);
    }

    void set (const juce::ParameterID& id, float plain) { testrun::setParameter (processor, id, plain); }

    // Replaces the vectors without taking analysisLock, so call it only while nothing else is
    // using the feed. Only the left engine is filled, as that is the one the display reads.
    void publish (const std::vector<float>& in, const std::vector<float>& out)
    {
        processor.leftEngine.analysisFeed.inputSpectrumDisplay = in;
        processor.leftEngine.analysisFeed.outputSpectrumDisplay = out;
    }

    std::vector<float> outputSpectrum() const { return { editor->displayData.outputSpectrum, editor->displayData.outputSpectrum + numBins }; }

    BrevaneAudioProcessor processor;
    std::unique_ptr<BrevaneAudioProcessorEditor> editor;
};

// A straight line over the bins that hits both end values. Neighbouring bins differ, so a copy
// that is shifted or cut short shows up in a comparison.
std::vector<float> ramp (float from, float to)
{
    std::vector<float> v ((size_t) numBins);
    for (int i = 0; i < numBins; ++i)
        v[(size_t) i] = from + (to - from) * (float) i / (float) (numBins - 1);
    return v;
}

// Counts the value notifications isLearning sends while action runs. Writes made before the call
// are not counted, so a test can prepare the parameter first. The listener lives on this stack
// frame and has to be removed before returning.
int countIsLearningWrites (BrevaneAudioProcessor& p, const std::function<void()>& action)
{
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++writes; }
        void parameterGestureChanged (int, bool) override {}
        int writes = 0;
    } counter;
    auto* param = p.parameters.getParameter (ParameterIDs::isLearning.getParamID());
    param->addListener (&counter);
    action();
    param->removeListener (&counter);
    return counter.writes;
}
} // namespace

TEST (PluginEditor, ProcessorCreatesTheFixedSizeEditor)
{
    BrevaneAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    // An assertion, not an expectation: the checks below would dereference a null editor.
    ASSERT_NE (dynamic_cast<BrevaneAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 945, 462));
    EXPECT_FALSE (editor->isResizable());
}

TEST (PluginEditor, LayoutAndStackingOrder)
{
    EditorSetup s;
    auto& e = *s.editor;
    const std::pair<juce::Component*, juce::Rectangle<int>> layout[] = {
        { &e.spectrum, { 0, 0, 945, 462 } },      { &e.scale, { 0, 0, 945, 462 } },
        { &e.eqCurve, { 0, 0, 945, 462 } },       { &e.header, { 0, 0, 945, 55 } },
        { &e.bottomPanel, { 314, 295, 317, 144 } }, { &e.learnButton, { 335, 320, 84, 36 } },
        { &e.deltaButton, { 346, 369, 63, 23 } }, { &e.noiseKnob, { 433, 312, 84, 105 } },
        { &e.resonanceKnob, { 528, 312, 84, 105 } }, { &e.guardSwitch, { 346, 395, 63, 16 } },
        { &e.humSwitch, { 346, 417, 63, 16 } },   { &e.noiseTrackingSwitch, { 444, 417, 63, 16 } },
        { &e.resoTrackingSwitch, { 539, 417, 63, 16 } },
    };
    for (const auto& [c, r] : layout)
        EXPECT_EQ (c->getBounds(), r) << c->getName() << " " << typeid (*c).name();

    // JUCE lists children from back to front. The curve covers the full window above the spectrum
    // and the scale, while the panel and the controls must come after it or the curve would cover
    // them and take their clicks.
    const std::vector<juce::Component*> bottomToTop { &e.spectrum, &e.scale, &e.eqCurve, &e.bottomPanel, &e.header,
                                                      &e.learnButton, &e.deltaButton, &e.noiseKnob, &e.resonanceKnob,
                                                      &e.guardSwitch, &e.humSwitch, &e.noiseTrackingSwitch, &e.resoTrackingSwitch };
    EXPECT_EQ (e.getChildren(), juce::Array<juce::Component*> (bottomToTop.data(), (int) bottomToTop.size()));
    for (auto* c : bottomToTop)
        EXPECT_TRUE (c->isVisible());
}

// Whatever the numbers above become: the controls share the panel without touching, each
// tracking switch sits under its own knob's label strip, and the panel stays above the
// frequency labels.
TEST (PluginEditor, BottomControlsLieApartOnThePanel)
{
    EditorSetup s;
    auto& e = *s.editor;
    const auto controls = e.bottomControls();
    const auto panel = e.bottomPanel.getBounds();
    for (size_t i = 0; i < controls.size(); ++i)
    {
        // Keeps a margin of 4 pixels to each panel edge. The panel ends at y = 295 + 144 = 439, so
        // controls must end by 435; the lower switches end at 417 + 16 = 433.
        EXPECT_TRUE (panel.reduced (4).contains (controls[i]->getBounds())) << i;
        // Starting at i + 1 tests each pair once and never a control against itself.
        for (size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE (controls[i]->getBounds().intersects (controls[j]->getBounds())) << i << " and " << j;
    }
    // The panel's bottom at 439 leaves 5 pixels to the labels, whose top is at 444.
    EXPECT_LE (panel.getBottom(), AnalyzerScaleComponent::frequencyLabelBounds (1000.0f, 945.0f, 462.0f).getY());

    // The strip is in the knob's own coordinates, so it is moved by the knob's position below
    // before it is compared with the switch.
    const auto strip = computeReductionKnobGeometry (84.0f, 105.0f).toggleArea;
    for (auto [knob, below] : { std::pair<juce::Component*, juce::Component*> { &e.noiseKnob, &e.noiseTrackingSwitch },
                                { &e.resonanceKnob, &e.resoTrackingSwitch } })
    {
        const auto knobStrip = strip + knob->getPosition().toFloat();
        EXPECT_GE ((float) below->getY(), knobStrip.getBottom());
        EXPECT_LE ((float) below->getY(), knobStrip.getBottom() + 12.0f) << "close enough to read as the knob's";
        EXPECT_NEAR ((float) below->getBounds().getCentreX(), knobStrip.getCentreX(), 1.0f);
    }
}

TEST (PluginEditor, PressesOnHeaderAndBarePanelReachTheEqualiserCurve)
{
    EditorSetup s;
    auto& e = *s.editor;
    // JUCE finds no component at a point while the parent is invisible, so without this line each
    // lookup would return null.
    e.setVisible (true);
    const std::pair<juce::Point<int>, juce::Component*> hits[] = {
        { { 472, 20 }, &e.eqCurve },    // on the title
        { { 5, 50 }, &e.eqCurve },      // header band edge
        { { 320, 430 }, &e.eqCurve },   // bare panel
        { { 150, 200 }, &e.eqCurve },   // analyser field
        { { 377, 340 }, &e.learnButton },
        { { 377, 380 }, &e.deltaButton },
        { { 377, 403 }, &e.guardSwitch },
        { { 377, 425 }, &e.humSwitch },
        { { 475, 360 }, &e.noiseKnob },
        { { 475, 425 }, &e.noiseTrackingSwitch },
        { { 570, 425 }, &e.resoTrackingSwitch },
        { { 620, 425 }, &e.eqCurve },   // bare panel right of the switch row
    };
    for (const auto& [p, expected] : hits)
    {
        auto* hit = e.getComponentAt (p);
        // The hit may be a nested child, so climb to the editor's direct child. If the editor
        // itself was hit, the climb ends in null and the comparison fails.
        while (hit != nullptr && hit->getParentComponent() != &e)
            hit = hit->getParentComponent();
        EXPECT_EQ (hit, expected) << p.toString();
    }
}

// One refresh tick, case by case, each on a fresh processor and editor.
TEST (PluginEditorTick, CopiesOverlaysAndSmooths)
{
    struct Case
    {
        const char* name;
        std::function<void (EditorSetup&)> run;
    };
    const auto in = ramp (0.2f, 0.6f);
    const auto out = ramp (0.1f, 0.95f);

    const Case cases[] = {
        { "delta on: the engine's output as is",
          [&] (EditorSetup& s) {
              // This gain would lift the bins by 0.1 if the overlay were still applied, so
              // equality below proves that delta mode skips it.
              s.set (ParameterIDs::outputGain, 9.0f);
              s.editor->deltaButton.mouseDown (testmouse::pressAt (s.editor->deltaButton, { 5, 5 }));
              s.publish (in, out);
              s.editor->timerCallback();
              EXPECT_EQ (s.outputSpectrum(), out);
              EXPECT_TRUE (s.editor->displayData.deltaActive);
          } },
        { "flat equaliser: the engine's output as is",
          [&] (EditorSetup& s) {
              s.publish (in, out);
              s.editor->timerCallback();
              EXPECT_EQ (s.outputSpectrum(), out);
              EXPECT_FALSE (s.editor->displayData.deltaActive);
          } },
        { "+9 dB output gain: +0.1 on bins 1..1024, clamped at 1, bin 0 untouched",
          [&] (EditorSetup& s) {
              // The display's 0 to 1 range spans 90 dB, so 9 dB adds 9 / 90 = 0.1. The last bin
              // would reach 0.95 + 0.1 = 1.05 and is held at 1.
              s.set (ParameterIDs::outputGain, 9.0f);
              s.publish (in, out);
              s.editor->timerCallback();
              EXPECT_EQ (s.editor->displayData.outputSpectrum[0], out[0]);
              for (int i = 1; i < numBins; ++i)
                  ASSERT_NEAR (s.editor->displayData.outputSpectrum[i], std::min (1.0f, out[(size_t) i] + 0.1f), 1e-6f) << "bin " << i;
              EXPECT_EQ (s.editor->displayData.outputSpectrum[numBins - 1], 1.0f);
          } },
        { "+18 dB band-2 peak on bin 512: that bin +0.2, smoothed output capped by input",
          [&] (EditorSetup& s) {
              s.set (ParameterIDs::eq2En, 1.0f);
              s.set (ParameterIDs::eq2Freq, 11025.0f); // bin 512 at the fallback 44100
              s.set (ParameterIDs::eq2Q, 1.0f);
              s.set (ParameterIDs::eq2Gain, 18.0f);
              // The flat output lies just below the flat input, so only the peak crosses it: 0.45
              // + 18 / 90 = 0.65 against 0.5.
              const std::vector<float> flatIn ((size_t) numBins, 0.5f), flatOut ((size_t) numBins, 0.45f);
              s.publish (flatIn, flatOut);
              s.editor->timerCallback();
              const auto& d = s.editor->displayData;
              EXPECT_NEAR (d.outputSpectrum[512], 0.65f, 1e-5f);
              // Bin 20 is about 431 Hz, far below the peak, so the band may add less than 0.01
              // there.
              EXPECT_LT (d.outputSpectrum[20], 0.46f);
              // The raw power may exceed the input's; the cap applies to the smoothed output
              // alone, which is why the two are equal at bin 512 below.
              EXPECT_GT (d.outputPower[512], d.inputPower[512]);
              for (int i = 0; i < numBins; ++i)
                  ASSERT_LE (d.outputSpectrumSmoothed[i], d.inputSpectrumSmoothed[i]) << "bin " << i;
              EXPECT_EQ (d.outputSpectrumSmoothed[512], d.inputSpectrumSmoothed[512]);
          } },
        { "smoothing: a rise from 0 to 1 gives power 0.45, a fall from 1 to 0 gives 0.92",
          [&] (EditorSetup& s) {
              auto& d = s.editor->displayData;
              // A fresh editor has no output power to fall from, so the fall needs this start
              // value. The input side rises from its initial 0.
              std::fill (std::begin (d.outputPower), std::end (d.outputPower), 1.0f);
              s.publish (std::vector<float> ((size_t) numBins, 1.0f), std::vector<float> ((size_t) numBins, 0.0f));
              s.editor->timerCallback();
              EXPECT_NEAR (d.inputPower[100], 0.45f, 1e-6f);
              EXPECT_NEAR (d.inputSpectrumSmoothed[100], std::sqrt (0.45f), 1e-6f);
              EXPECT_NEAR (d.outputPower[100], 0.92f, 1e-6f);
              // Uncapped, this would be sqrt (0.92), about 0.96; the input's sqrt (0.45), about
              // 0.67, is lower and wins.
              EXPECT_NEAR (d.outputSpectrumSmoothed[100], std::sqrt (0.45f), 1e-6f); // capped by the input
          } },
        { "held analysis lock: no copy, no second overlay, smoothing still runs",
          [&] (EditorSetup& s) {
              s.set (ParameterIDs::outputGain, 9.0f);
              s.publish (in, out);
              s.editor->timerCallback();
              const auto overlaid = s.outputSpectrum();
              const float powerAfterOne = s.editor->displayData.inputPower[300];

              // Input and output are swapped so that a copy made in spite of the lock would change
              // both spectra.
              s.publish (out, in);
              {
                  // The inner block limits the hold to a single tick. That tick must return
                  // without waiting for the lock and leave the last spectra in place.
                  LockHeldElsewhere held (s.processor.leftEngine.analysisFeed.analysisLock);
                  s.editor->timerCallback();
              }
              // The output gain is still +9 dB, so applying the overlay again to data that already
              // has it would add another 0.1.
              EXPECT_EQ (s.outputSpectrum(), overlaid);
              EXPECT_EQ (s.editor->displayData.inputSpectrum[300], in[300]);
              // One tick covers only part of the way to the target, so a second tick over the same
              // held spectrum has to raise the power further.
              EXPECT_GT (s.editor->displayData.inputPower[300], powerAfterOne);

              s.editor->timerCallback(); // free again: the new data arrives
              EXPECT_EQ (s.editor->displayData.inputSpectrum[300], out[300]);
          } },
        { "short vectors fill what they can, the rest keeps its values",
          [&] (EditorSetup& s) {
              s.publish (in, out);
              s.editor->timerCallback();
              // One vector is shorter than the display and one longer: ten values must leave bin
              // 10 onwards alone, and 2000 must stop at the last bin, 1024.
              s.publish (std::vector<float> (10, 0.9f), std::vector<float> (2000, 0.05f));
              s.editor->timerCallback();
              EXPECT_EQ (s.editor->displayData.inputSpectrum[9], 0.9f);
              EXPECT_EQ (s.editor->displayData.inputSpectrum[10], in[10]);
              EXPECT_EQ (s.editor->displayData.outputSpectrum[1024], 0.05f);
          } },
        { "no sample rate yet: 44100; then the host's rate",
          [&] (EditorSetup& s) {
              s.editor->timerCallback();
              EXPECT_EQ (s.editor->spectrum.sampleRate, 44100.0f);
              // Sets the rate without preparing the engines, which is enough for the next tick to
              // pick it up.
              s.processor.setRateAndBufferSizeDetails (96000.0, 512);
              s.editor->timerCallback();
              EXPECT_EQ (s.editor->spectrum.sampleRate, 96000.0f);
          } },
        { "flags come from the left engine, the progress from the shared pass",
          [&] (EditorSetup& s) {
              s.processor.leftEngine.learning.store (true);
              s.processor.learningCountdown.learnProgress.store (0.375f);
              // Set on the right engine only. The display must stay without a profile, which shows
              // that it does not combine the two engines.
              s.processor.rightEngine.profileReady.store (true);
              s.editor->timerCallback();
              EXPECT_TRUE (s.editor->displayData.learning);
              EXPECT_EQ (s.editor->displayData.learnProgress, 0.375f);
              EXPECT_FALSE (s.editor->displayData.profileReady);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new setup for each case, as smoothing and overlays carry over from one tick to the
        // next.
        EditorSetup s;
        c.run (s);
    }
}

TEST (PluginEditor, EndOfLearningClearsIsLearningExactlyOnce)
{
    EditorSetup s;
    // Set before counting starts, so that the one write expected below can only be the editor's
    // own.
    s.set (ParameterIDs::isLearning, 1.0f);
    auto& engine = s.processor.leftEngine;

    const int writes = countIsLearningWrites (s.processor, [&] {
        // The editor clears the parameter when a tick finds learning off after an earlier tick saw
        // it on. The second tick with learning on must write nothing, and neither may the three
        // that follow the change.
        engine.learning.store (true);
        s.editor->timerCallback();
        s.editor->timerCallback();
        engine.learning.store (false);
        for (int i = 0; i < 4; ++i)
            s.editor->timerCallback();
    });
    EXPECT_EQ (writes, 1);
    EXPECT_EQ (testrun::getParameter (s.processor, ParameterIDs::isLearning), 0.0f);

    // A new window over an idle engine writes nothing.
    EditorSetup fresh;
    // The engine was never learning here, so the first tick has no earlier state to fall from and
    // must not mistake idle for a finished pass.
    EXPECT_EQ (countIsLearningWrites (fresh.processor, [&] { fresh.editor->timerCallback(); }), 0);
}

TEST (PluginEditor, LearnPressStartsLearningEveryTime)
{
    EditorSetup s;
    auto& button = s.editor->learnButton;
    for (int press = 0; press < 2; ++press)
    {
        // Both signals are cleared before each press, so the second press has to raise them again
        // and cannot pass on what the first one left behind.
        s.processor.learnRequested.store (false);
        s.set (ParameterIDs::isLearning, 0.0f);
        button.mouseDown (testmouse::pressAt (button, { 40, 18 }));
        EXPECT_EQ (testrun::getParameter (s.processor, ParameterIDs::isLearning), 1.0f);
        EXPECT_TRUE (s.processor.learnRequested.load());
    }
}

TEST (PluginEditor, DeltaButtonDrivesBothEnginesAndANewWindowShowsTheirState)
{
    EditorSetup s;
    auto& button = s.editor->deltaButton;
    // The starting state matters: the press below toggles, so it turns delta on only from off.
    EXPECT_FALSE (button.isOn);
    button.mouseDown (testmouse::pressAt (button, { 5, 5 }));
    EXPECT_TRUE (s.processor.leftEngine.deltaEnabled.load());
    EXPECT_TRUE (s.processor.rightEngine.deltaEnabled.load());

    // Closes the first window completely before the second is built; plain assignment would
    // construct the new editor while the old one was still alive. The delta state survives because
    // the engines hold it.
    s.editor.reset();
    s.editor = std::make_unique<BrevaneAudioProcessorEditor> (s.processor);
    EXPECT_TRUE (s.editor->deltaButton.isOn);
    // A press on the new window must turn delta off. If the button had not taken over the engines'
    // state, it would switch on what is already on.
    s.editor->deltaButton.mouseDown (testmouse::pressAt (s.editor->deltaButton, { 5, 5 }));
    EXPECT_FALSE (s.processor.leftEngine.deltaEnabled.load());
    EXPECT_FALSE (s.processor.rightEngine.deltaEnabled.load());
}

TEST (PluginEditor, BackgroundPressTogglesDimmingAndControlsRestoreIt)
{
    EditorSetup s;
    auto& e = *s.editor;
    // The curve, the header, the spectrum and the scale are not in this list; the first two are
    // checked below to stay opaque.
    const std::vector<juce::Component*> dimmable { &e.bottomPanel, &e.learnButton, &e.deltaButton, &e.noiseKnob, &e.resonanceKnob,
                                                   &e.guardSwitch, &e.humSwitch, &e.noiseTrackingSwitch, &e.resoTrackingSwitch };
    // Opacity is stored as a byte: 0.5 reads back as 128 / 255.
    auto alphas = [&] {
        std::vector<int> a;
        for (auto* c : dimmable)
            a.push_back (juce::roundToInt (c->getAlpha() * 255.0f));
        return a;
    };
    const std::vector<int> full (dimmable.size(), 255), half (dimmable.size(), 128);

    e.eqCurve.mouseDown (testmouse::pressAt (e.eqCurve, { 150.0f, 200.0f })); // empty analyser area
    EXPECT_TRUE (e.controlsDimmed);
    EXPECT_EQ (alphas(), half);
    EXPECT_EQ (e.eqCurve.getAlpha(), 1.0f);
    EXPECT_EQ (e.header.getAlpha(), 1.0f);
    // Ends the first press, so the next mouseDown counts as a new click and not as part of a
    // gesture still in progress.
    e.eqCurve.mouseUp (testmouse::pressAt (e.eqCurve, { 150.0f, 200.0f }));
    e.eqCurve.mouseDown (testmouse::pressAt (e.eqCurve, { 150.0f, 200.0f }));
    EXPECT_EQ (alphas(), full);

    e.setControlsDimmed (true);
    // Calls the shared listener directly with an event from a knob: pressing a control brings the
    // controls back to full opacity without a click on the background.
    e.panelClickListener.mouseDown (testmouse::pressAt (e.noiseKnob, { 40, 40 }));
    EXPECT_FALSE (e.controlsDimmed);
    EXPECT_EQ (alphas(), full);
}

TEST (PluginEditor, EachSwitchFlipsItsOwnParameterInOneGestureAndFollowsTheHost)
{
    struct Case
    {
        // A pointer to member rather than a reference, because each case builds its own editor and
        // must pick the same switch in it.
        ParameterSwitch BrevaneAudioProcessorEditor::*control;
        const juce::ParameterID* id;
        const char* title;
    };
    const Case cases[] = {
        { &BrevaneAudioProcessorEditor::guardSwitch, &ParameterIDs::artifactGuard, "Artifact Guard" },
        { &BrevaneAudioProcessorEditor::humSwitch, &ParameterIDs::humRemoval, "Hum Removal" },
        { &BrevaneAudioProcessorEditor::noiseTrackingSwitch, &ParameterIDs::noiseTracking, "Noise Tracking" },
        { &BrevaneAudioProcessorEditor::resoTrackingSwitch, &ParameterIDs::resoTracking, "Resonance Tracking" },
    };

    // Counts gesture starts and ends apart, so that a gesture left open would show as unequal
    // numbers.
    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended)++; }
        int begun = 0, ended = 0;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        EditorSetup s;
        auto& toggle = (*s.editor).*(c.control);
        auto* param = s.processor.parameters.getParameter (c.id->getParamID());
        Gestures gestures;
        param->addListener (&gestures);

        EXPECT_EQ (toggle.getTitle(), c.title);
        EXPECT_FALSE (toggle.isOn());
        toggle.mouseDown (testmouse::pressAt (toggle, { 5, 5 }));
        EXPECT_EQ (testrun::getParameter (s.processor, *c.id), 1.0f);
        EXPECT_TRUE (toggle.isOn());
        // Looks at the other three parameters while this one is on, which would reveal a switch
        // attached to the wrong one.
        for (const auto& other : cases)
            if (other.id != c.id)
                EXPECT_EQ (testrun::getParameter (s.processor, *other.id), 0.0f) << "flipped " << other.title << " too";

        toggle.mouseDown (testmouse::pressAt (toggle, { 5, 5 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
        EXPECT_TRUE (toggle.isOn()) << "only the left button switches";
        toggle.mouseDown (testmouse::pressAt (toggle, { 5, 5 }));
        EXPECT_EQ (testrun::getParameter (s.processor, *c.id), 0.0f);
        // Two left presses make two complete gestures. The right press between them must not open
        // one either.
        EXPECT_EQ (gestures.begun, 2);
        EXPECT_EQ (gestures.ended, 2);
        // gestures is destroyed before the processor at the end of this pass, so the parameter
        // must let go of it first.
        param->removeListener (&gestures);

        // A value set elsewhere (automation, a restored state) is what it shows.
        s.set (*c.id, 1.0f);
        // No press and no tick comes between the write and this check, so the switch has to follow
        // the parameter by itself.
        EXPECT_TRUE (toggle.isOn());
    }
}

// Tracking gives the noise reduction something to act on without a profile; the learn button
// goes on showing only whether a profile was learned.
TEST (PluginEditor, LearnButtonShowsTheLearnedProfileWhateverTheTracking)
{
    // Runs the four combinations, so profileReady is compared with tracking both off and on.
    for (const bool profile : { false, true })
        for (const bool tracking : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "profile " << profile << ", tracking " << tracking);
            EditorSetup s;
            s.processor.leftEngine.profileReady.store (profile);
            if (tracking)
                s.editor->noiseTrackingSwitch.mouseDown (testmouse::pressAt (s.editor->noiseTrackingSwitch, { 5, 5 }));
            s.editor->timerCallback();
            // Confirms that the press really switched tracking; otherwise the check below would
            // pass without testing anything.
            EXPECT_EQ (testrun::getParameter (s.processor, ParameterIDs::noiseTracking), tracking ? 1.0f : 0.0f);
            EXPECT_EQ (s.editor->displayData.profileReady, profile);
        }
}
