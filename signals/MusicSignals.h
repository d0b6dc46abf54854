#pragma once

#include <vector>

// Generated music for measuring what the stages must leave alone: held chords that change
// every few seconds, partials with vibrato, a pad, a bass line that reaches down near the
// mains frequencies, and drums. Plain C++, deterministic for given settings.
namespace signals
{
struct MusicSettings
{
    double sampleRate = 48000.0;
    double seconds = 20.0;
    double chordSeconds = 3.0;   // each chord is held this long, then the next one starts
    double vibratoCents = 20.0;  // the chord notes' vibrato depth (about 5.5 Hz); 0 for none
    bool pad = true;             // a soft sustained layer under the chord
    bool bass = true;            // the chord's root between about 41 and 82 Hz, held
    bool drums = true;           // kick, snare and hats at 120 beats a minute
    // When not empty, the bass plays these fundamentals in turn, one per chord, instead of
    // the chords' roots (e.g. 49, 55 and 58 Hz, right beside the mains frequencies).
    std::vector<double> bassHz;
    float rms = 0.1f;            // RMS of the whole result
    unsigned seed = 1;
};

std::vector<float> makeMusic (const MusicSettings& settings);

// The fundamentals of the bass notes, one per chord, in order (for checks per note).
std::vector<double> bassNotesHz (const MusicSettings& settings);
} // namespace signals
