// Must not compile: rendering offline takes the processor without its editor.
#include "editor/PluginEditor.h"
