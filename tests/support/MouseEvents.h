#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A mouse press on a component at a local position, for calling its handlers directly.
namespace testmouse
{
inline juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> pos,
                                 juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, pos, now, 1, false);
}
} // namespace testmouse
