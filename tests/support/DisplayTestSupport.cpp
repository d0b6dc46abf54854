/*
 * Stands in for a host and a pointer when editor components are tested. ParameterTreeHost gives
 * components a parameter tree to attach to, mouseAt and pressDragRelease call their mouse handlers
 * directly, and GestureLog listens to the processor's parameters to check what those handlers
 * report. A log must be made before the gestures it is to count and destroyed before its
 * processor.
 */
#include "support/DisplayTestSupport.h"

#include "plugin/Parameters.h"

namespace displaytest
{
ParameterTreeHost::ParameterTreeHost() : ParameterTreeHost (createParameterLayout()) {}

ParameterTreeHost::ParameterTreeHost (juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : tree (*this, nullptr, "Parameters", std::move (layout))
{
}

// The id must be in the layout the tree was built with; the assertion stops a debug build on an
// unknown one.
juce::RangedAudioParameter& ParameterTreeHost::parameter (const juce::String& id)
{
    auto* p = tree.getParameter (id);
    jassert (p != nullptr);
    return *p;
}

float ParameterTreeHost::plain (const juce::String& id)
{
    auto& p = parameter (id);
    return p.convertFrom0to1 (p.getValue());
}

// Notifies listeners of the value but opens no gesture, so a GestureLog does not count it.
void ParameterTreeHost::setPlain (const juce::String& id, float value)
{
    auto& p = parameter (id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                          juce::ModifierKeys modifiers, int numberOfClicks)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, position, now, numberOfClicks, false);
}

void pressDragRelease (juce::Component& component, juce::Point<float> press,
                       std::initializer_list<juce::Point<float>> path)
{
    component.mouseDown (mouseAt (component, press));
    auto last = press;
    for (auto p : path)
    {
        component.mouseDrag (mouseAt (component, p));
        last = p;
    }
    // The release carries no button and happens at the last drag point, or at the press when the
    // path is empty.
    component.mouseUp (mouseAt (component, last, juce::ModifierKeys()));
}

GestureLog::GestureLog (juce::AudioProcessor& p) : processor (p)
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
}

GestureLog::~GestureLog()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

void GestureLog::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[parameterIndex]);
    const auto id = parameter != nullptr ? parameter->getParameterID() : juce::String (parameterIndex);

    // The open count may move only between 0 and 1. A second begin makes it 2 and a lone end makes
    // it -1; either sets broken, which stays set for the life of the log.
    if (gestureIsStarting)
    {
        ++beginCount[id];
        if (++open[id] != 1)
            broken = true;
    }
    else
    {
        ++endCount[id];
        if (--open[id] != 0)
            broken = true;
    }
}

// Looks the id up without inserting it; a parameter with no begin so far gives 0.
int GestureLog::begins (const juce::String& id) const
{
    auto it = beginCount.find (id);
    return it != beginCount.end() ? it->second : 0;
}

int GestureLog::ends (const juce::String& id) const
{
    auto it = endCount.find (id);
    return it != endCount.end() ? it->second : 0;
}

int GestureLog::totalBegins() const
{
    int total = 0;
    for (auto& [id, count] : beginCount)
        total += count;
    return total;
}

bool GestureLog::allClosedInPairs() const
{
    // The open counts alone are not enough: an end followed by a begin goes 0, -1, 0 and looks
    // closed, but has set broken.
    if (broken)
        return false;
    for (auto& [id, count] : open)
        if (count != 0)
            return false;
    return true;
}

juce::Image paintToImage (juce::Component& component)
{
    // A component without a size still gets a valid image of at least 1 x 1, cleared to
    // transparent.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}
} // namespace displaytest
