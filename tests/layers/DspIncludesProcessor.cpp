// Must not compile: the DSP library sees nothing of the layers above it.
#include "plugin/PluginProcessor.h"
