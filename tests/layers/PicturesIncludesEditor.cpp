// Must not compile: the programs' pictures paint with the framework's graphics, not the editor.
#include "editor/PluginEditor.h"
