#pragma once

#include <ostream>

namespace qv3cli
{
// 'qv3 info': identity, version, latency, and every parameter with range and default.
void printInfo (std::ostream& out);
} // namespace qv3cli
