// Must not compile: the rooms sit below the command line that uses them.
#include "qv3/CommandLine.h"
