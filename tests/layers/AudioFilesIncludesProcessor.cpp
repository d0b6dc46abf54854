// Must not compile: reading and writing files knows nothing of the processor.
#include "plugin/PluginProcessor.h"
