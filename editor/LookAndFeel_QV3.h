#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in's look and feel. Every element of the editor is painted by its own component;
// this only supplies the defaults a stock framework widget would use.
class LookAndFeel_QV3 : public juce::LookAndFeel_V4
{
public:
    LookAndFeel_QV3();
};

// Fonts on the embedded Inter typefaces ("Inter 18pt"), height = nominal size x 1.05. The
// typefaces are parsed once per loaded module and shared by every editor.
juce::Font getInterBold (float size);
juce::Font getInterRegular (float size);

// The chrome of the editor's push switches (DELTA, GUARD) in a w x h box: a dark face that
// warms when on, a highlight along the top edge, a dark outline and, when on, an amber glow
// inset by two pixels with corners of innerRadius.
void paintSwitchChrome (juce::Graphics& g, float w, float h, bool on, float cornerRadius, float innerRadius);
