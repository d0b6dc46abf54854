#pragma once

#include "qv3/CommandLine.h"

#include <ostream>

namespace qv3cli
{
// 'qv3 render INPUT... --out-dir DIR': many files through the same per-file render as a
// single 'qv3 render', several at once (--jobs), each on a processor of its own. A file
// that fails is reported and the others go on; a summary ends the run on out, and a progress
// bar for the whole batch is drawn on err when interactive.
Status runBatch (const RenderOptions& options, std::ostream& out, std::ostream& err, bool interactive);

// Cores this process may run on (its CPU affinity, as a cluster job's allocation sets it).
int availableCores();
} // namespace qv3cli
