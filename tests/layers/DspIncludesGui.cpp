// Must not compile: the DSP library sees no GUI module.
#include <juce_gui_basics/juce_gui_basics.h>
