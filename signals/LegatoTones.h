#pragma once

#include <vector>

// Wall-to-wall music-like sound with no pause anywhere: three voices of harmonic notes that
// change at different times, legato, so that some note always sounds, over a faint noise
// floor. The sound a search for pauses must refuse. Plain C++, deterministic for a seed.
namespace signals
{
std::vector<float> makeLegatoTones (double seconds, double sampleRate, unsigned seed);
} // namespace signals
