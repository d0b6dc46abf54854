// Writes the audio fuzzer's seeds into the folder named by its argument (tools/fuzz.sh).
#include "support/AudioSeeds.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: qv3_fuzz_audio_seeds FOLDER\n");
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
        return 1;
    for (const auto& seed : audioseeds::make())
        if (! folder.getChildFile (seed.name).replaceWithData (seed.bytes.getData(), seed.bytes.getSize()))
            return 1;
    return 0;
}
