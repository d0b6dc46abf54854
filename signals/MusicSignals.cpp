/*
 * Renders a chord sequence as layers of harmonic notes, adds drums and scales the sum to the asked
 * RMS. The chords come from a seeded walk that both public functions repeat from the same
 * settings, so the bass list matches the chords one for one. Tones, chord choice and drum noise
 * use separate generators, so switching a layer off leaves the notes of the others as they were,
 * apart from the final scaling.
 */
#include "signals/MusicSignals.h"

#include "signals/NoiseSignals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace signals
{
namespace
{
constexpr double twoPi = 6.283185307179586;

double midiToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

// Root (as a MIDI note in the octave above middle C's lower neighbour) and minor/major.
struct Chord { int root; bool minor; };

// Enough chords to cover the whole length: 20 s at 3 s each gives 7, the last one cut short by the
// buffer's end.
std::vector<Chord> progression (const MusicSettings& s)
{
    const Chord cycle[] = { { 48, false }, { 45, true }, { 41, false }, { 43, false }, { 50, true }, { 40, true } };
    std::mt19937 rng (s.seed);
    std::uniform_int_distribution<int> pick (0, 5);
    std::vector<Chord> chords;
    const int count = std::max (1, (int) std::ceil (s.seconds / std::max (0.1, s.chordSeconds)));
    int index = 0;
    for (int c = 0; c < count; ++c)
    {
        chords.push_back (cycle[index]);
        // Steps on by one or two places out of six, so a chord is never followed by itself.
        index = (index + 1 + pick (rng) % 2) % 6;
    }
    return chords;
}

// Attack and release of a held note, so chord changes do not click.
double noteEnvelope (double t, double length, double attack, double release)
{
    if (t < 0.0 || t >= length)
        return 0.0;
    // The lowest of the two ramps and 1 wins: with a 0.03 s attack, t = 0.015 gives 0.5. A note
    // too short for both ramps peaks below 1 where they cross.
    return std::min ({ 1.0, t / attack, (length - t) / release });
}

// Adds one note into out, on top of what is there, and stops at the buffer's end. The vibrato
// deepens over the first 0.3 s; partial k has the strength k to the power -brightness, so a larger
// brightness sounds darker.
void addHarmonicNote (std::vector<float>& out, double rate, int start, int length, double hz, double amplitude,
                      double vibratoCents, double vibratoHz, double brightness, double attack)
{
    double phase = 0.0;
    const int n = (int) out.size();
    for (int i = 0; i < length && start + i < n; ++i)
    {
        const double t = i / rate;
        const double cents = vibratoCents * std::sin (twoPi * vibratoHz * t) * std::min (1.0, t / 0.3);
        const double f = hz * std::pow (2.0, cents / 1200.0);
        // Summing the phase step by step keeps the wave continuous while the vibrato moves f;
        // computing it from f * t would make it jump.
        phase += twoPi * f / rate;
        double s = 0.0;
        for (int k = 1; k * f < std::min (8000.0, 0.45 * rate); ++k)
            s += std::sin (k * phase) * std::pow ((double) k, -brightness);
        out[(size_t) (start + i)] += (float) (amplitude * noteEnvelope (t, length / rate, attack, 0.08) * s);
    }
}
} // namespace

// One entry per chord, whether the notes come from the roots or from bassHz. Two given frequencies
// over 7 chords repeat as 0, 1, 0, 1, 0, 1, 0.
std::vector<double> bassNotesHz (const MusicSettings& s)
{
    std::vector<double> notes;
    const auto chords = progression (s);
    if (! s.bassHz.empty())
    {
        for (size_t c = 0; c < chords.size(); ++c)
            notes.push_back (s.bassHz[c % s.bassHz.size()]);
        return notes;
    }
    for (auto& chord : chords)
    {
        // Between about 41 Hz (E1) and 82 Hz (E2).
        int note = chord.root - 12;
        // The limits lie slightly more than an octave apart, so the second loop cannot push a note
        // back above the first one's limit. Root 48 becomes 36, about 65.4 Hz, and needs neither
        // loop.
        while (midiToHz (note) > 82.5)
            note -= 12;
        while (midiToHz (note) < 41.0)
            note += 12;
        notes.push_back (midiToHz (note));
    }
    return notes;
}

std::vector<float> makeMusic (const MusicSettings& s)
{
    const double rate = s.sampleRate;
    const int n = std::max (0, (int) (s.seconds * rate));
    std::vector<float> out ((size_t) n, 0.0f);
    const int chordLength = std::max (1, (int) (s.chordSeconds * rate));
    const auto chords = progression (s);
    const auto bass = bassNotesHz (s);
    std::mt19937 rng (s.seed + 17u);
    std::uniform_real_distribution<double> uni (0.0, 1.0);

    for (size_t c = 0; c < chords.size(); ++c)
    {
        const int start = (int) c * chordLength;
        if (start >= n)
            break;
        const int root = chords[c].root + 12;
        const int notes[] = { root, root + (chords[c].minor ? 3 : 4), root + 7, root + 12 };
        for (int note : notes)
            addHarmonicNote (out, rate, start, chordLength, midiToHz (note), 0.05 * (0.7 + 0.6 * uni (rng)),
                             s.vibratoCents, 5.0 + uni (rng), 1.0, 0.03);
        // Root and fifth an octave below the chord, tuned about 5 cents sharp so that they beat
        // slowly against it, and with a slow 0.4 s attack.
        if (s.pad)
            for (int note : { root - 12, root + 7 - 12 })
                addHarmonicNote (out, rate, start, chordLength, midiToHz (note) * 1.003, 0.03, 0.0, 0.0, 1.6, 0.4);
        if (s.bass)
            addHarmonicNote (out, rate, start, chordLength, bass[c], 0.12, 0.0, 0.0, 2.5, 0.02);
    }

    if (s.drums)
    {
        std::mt19937 noiseRng (s.seed + 99u);
        std::normal_distribution<float> white (0.0f, 1.0f);
        const int beat = (int) (0.5 * rate);
        for (int b = 0; b * beat < n; ++b)
        {
            const int start = b * beat;
            double phase = 0.0;
            for (int i = 0; i < (int) (0.25 * rate) && start + i < n; ++i)
            {
                const double t = i / rate;
                if (b % 2 == 0)
                {
                    // Kick: a sine falling from 120 to 50 Hz.
                    phase += twoPi * (50.0 + 70.0 * std::exp (-t / 0.03)) / rate;
                    out[(size_t) (start + i)] += (float) (0.35 * std::exp (-t / 0.12) * std::sin (phase));
                }
                else
                {
                    // Snare: a noise burst with a body at 190 Hz.
                    phase += twoPi * 190.0 / rate;
                    out[(size_t) (start + i)] += (float) (std::exp (-t / 0.06) * (0.08 * white (noiseRng) + 0.1 * std::sin (phase)));
                }
            }
            // Hats on the eighths: short bright bursts.
            for (int half = 0; half < 2; ++half)
            {
                const int hat = start + half * beat / 2;
                float hp = 0.0f, previous = 0.0f;
                for (int i = 0; i < (int) (0.04 * rate) && hat + i < n; ++i)
                {
                    const float w = white (noiseRng);
                    // A one-pole highpass on the white noise, which leaves the hats bright; its
                    // state starts afresh for each hat.
                    hp = 0.6f * (hp + w - previous);
                    previous = w;
                    out[(size_t) (hat + i)] += (float) (0.03 * std::exp (-(i / rate) / 0.01)) * hp;
                }
            }
        }
    }

    // Comes last because the layers' amplitudes only set their balance; the result's level is set
    // here.
    normaliseRms (out, s.rms);
    return out;
}
} // namespace signals
