// Must not compile: the processor sees nothing of the editor.
#include "editor/PluginEditor.h"
