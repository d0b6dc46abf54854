// libFuzzer entry point over the audio-file readers (built by tools/fuzz.sh).
#include "support/AudioFuzzTarget.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto problem = audiofuzz::openAndRead (data, size);
    if (! problem.empty())
    {
        std::fprintf (stderr, "audio fuzz: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
