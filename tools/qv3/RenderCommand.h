#pragma once

#include "qv3/CommandLine.h"

#include <ostream>

namespace qv3cli
{
// 'qv3 render': file in, processor as a host would run it, file out. Reports on out,
// progress (when showProgress) and warnings on err. Nothing is written unless the whole
// render succeeds.
Status runRender (const RenderOptions& options, std::ostream& out, std::ostream& err, bool showProgress);
} // namespace qv3cli
