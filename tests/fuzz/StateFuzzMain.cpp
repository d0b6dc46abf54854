// libFuzzer entry point over the saved-state restore (built by tools/fuzz.sh).
#include "support/StateFuzzTarget.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto problem = statefuzz::restoreAndRun (data, size);
    if (! problem.empty())
    {
        std::fprintf (stderr, "state fuzz: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
