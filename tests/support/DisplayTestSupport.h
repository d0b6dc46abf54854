#pragma once

// Helpers for driving editor components headless: a bare processor that only hosts a
// parameter tree, synthetic mouse events, a recorder of the change gestures hosts see,
// and painting into an image.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

namespace displaytest
{
// Owns an AudioProcessorValueTreeState and nothing else; by default it holds the plug-in's
// full parameter layout, a test may pass a reduced one.
class ParameterTreeHost : public juce::AudioProcessor
{
public:
    ParameterTreeHost();
    explicit ParameterTreeHost (juce::AudioProcessorValueTreeState::ParameterLayout layout);

    const juce::String getName() const override { return "ParameterTreeHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::RangedAudioParameter& parameter (const juce::String& id);
    float normalised (const juce::String& id) { return parameter (id).getValue(); }
    float plain (const juce::String& id);
    void setNormalised (const juce::String& id, float value) { parameter (id).setValueNotifyingHost (value); }
    void setPlain (const juce::String& id, float value);

    juce::AudioProcessorValueTreeState tree;
};

// A synthetic event at `position` in `component`'s coordinates. The press position is the
// same point, which the components never read.
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                          juce::ModifierKeys modifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                          int numberOfClicks = 1);

// Press, drag through `path` and release, as one pointer gesture.
void pressDragRelease (juce::Component& component, juce::Point<float> press,
                       std::initializer_list<juce::Point<float>> path);

// Records begin and end gestures per parameter and notices broken pairs (an end without a
// begin, or a second begin before the end).
class GestureLog : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureLog (juce::AudioProcessor& processor);
    ~GestureLog() override;

    int begins (const juce::String& id) const;
    int ends (const juce::String& id) const;
    int totalBegins() const;
    // True when every parameter's gestures so far came in begin/end pairs and none is open.
    bool allClosedInPairs() const;
    bool pairingBroken() const { return broken; }

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    juce::AudioProcessor& processor;
    std::map<juce::String, int> beginCount, endCount, open;
    bool broken = false;
};

juce::Image paintToImage (juce::Component& component);
} // namespace displaytest
