#include "dsp/EqualiserBand.h"

#include <algorithm>
#include <cmath>

namespace
{
// Shortest fade-in and shortest crossfade: long enough that the crossfade's own slope stays
// far below a click on a low tone.
constexpr double shortestPhaseSeconds = 0.01;
// Longest phase, a bound for designs whose poles sit (numerically) on the unit circle; the
// slowest design in range, a +18 dB peak at 20 Hz with Q 10, needs about 0.9 s.
constexpr double longestPhaseSeconds = 1.0;
// Phase length in decay time constants of the new section: after two of them its start-up
// has fallen to an eighth, and measured over the worst jumps and tones from 22 Hz upwards
// the glide then stays within 0.1 dB of the larger steady output of the two designs.
constexpr double decayTimesPerPhase = 2.0;

// Raised cosine over `length` samples, reaching exactly 1 at the last one.
float rise (int position, int length) noexcept
{
    return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) (position + 1) / (float) length);
}

// Largest pole radius of 1 + a1 z^-1 + a2 z^-2.
double poleRadius (double a1, double a2) noexcept
{
    const double discriminant = a1 * a1 - 4.0 * a2;
    if (discriminant < 0.0)
        return std::sqrt (a2);
    const double root = std::sqrt (discriminant);
    return std::max (std::abs (-a1 + root), std::abs (-a1 - root)) * 0.5;
}
} // namespace

EqualiserBand::EqualiserBand() = default; // both sections pass through, at rest

void EqualiserBand::prepare (double rate) noexcept
{
    sampleRate = std::isfinite (rate) && rate > 0.0 ? rate : 44100.0;
    reset();
}

void EqualiserBand::reset() noexcept
{
    if (gliding)
    {
        active = 1 - active;
        gliding = false;
    }
    if (hasWaiting)
    {
        sections[active].design = waiting;
        hasWaiting = false;
    }
    for (auto& s : sections)
        s.reset();
    atRest = true;
}

EqualiserBand::Design EqualiserBand::targetDesign() const noexcept
{
    if (hasWaiting)
        return waiting;
    return sections[gliding ? 1 - active : active].design;
}

void EqualiserBand::setDesign (const Design& design) noexcept
{
    if (atRest)
    {
        sections[active].design = design;
        return;
    }

    if (gliding)
    {
        // Only the newest design waits; heading back to the one already coming drops it.
        hasWaiting = design != sections[1 - active].design;
        waiting = design;
        return;
    }

    if (design != sections[active].design)
        startGlide (design);
}

int EqualiserBand::phaseLength (const Design& design) const noexcept
{
    const double radius = poleRadius (design.a1, design.a2);
    const double longest = longestPhaseSeconds * sampleRate;
    // Decay time constant in samples: the envelope falls by e every -1 / ln (radius) samples.
    const double decay = radius > 0.0 && radius < 1.0 ? -1.0 / std::log (radius) : longest;
    return (int) juce::jlimit (shortestPhaseSeconds * sampleRate, longest, decayTimesPerPhase * decay);
}

void EqualiserBand::startGlide (const Design& design) noexcept
{
    auto& incoming = sections[1 - active];
    incoming.design = design;
    incoming.reset();
    fadeInLength = crossfadeLength = phaseLength (design);
    glidePosition = 0;
    gliding = true;
}

void EqualiserBand::finishGlide() noexcept
{
    active = 1 - active;
    gliding = false;
    if (hasWaiting)
    {
        hasWaiting = false;
        if (waiting != sections[active].design)
            startGlide (waiting);
    }
}

void EqualiserBand::glide (float* x, int numSamples) noexcept
{
    auto& leaving = sections[active];
    auto& incoming = sections[1 - active];
    for (int i = 0; i < numSamples; ++i, ++glidePosition)
    {
        const float in = x[i];
        const float old = leaving.processSample (in);
        if (glidePosition < fadeInLength)
        {
            incoming.processSample (in * rise (glidePosition, fadeInLength));
            x[i] = old;
        }
        else
        {
            const float fresh = incoming.processSample (in);
            x[i] = old + rise (glidePosition - fadeInLength, crossfadeLength) * (fresh - old);
        }
    }
    leaving.snapToZero();
    incoming.snapToZero();
}

void EqualiserBand::process (float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    atRest = false;

    int done = 0;
    while (gliding && done < numSamples)
    {
        const int n = juce::jmin (numSamples - done, fadeInLength + crossfadeLength - glidePosition);
        glide (samples + done, n);
        done += n;
        if (glidePosition >= fadeInLength + crossfadeLength)
            finishGlide();
    }

    if (done < numSamples)
    {
        EqualiserBand* self = this;
        processTogether<1> (&self, samples + done, numSamples - done);
    }
}

template <size_t numBands>
void EqualiserBand::processTogether (EqualiserBand* const* bands, float* samples, int numSamples) noexcept
{
    // Copies, so that every state stays in a register for the whole block.
    std::array<Section, numBands> s;
    for (size_t b = 0; b < numBands; ++b)
        s[b] = bands[b]->sections[bands[b]->active];

    for (int i = 0; i < numSamples; ++i)
    {
        float x = samples[i];
        for (auto& section : s)
            x = section.processSample (x);
        samples[i] = x;
    }

    for (size_t b = 0; b < numBands; ++b)
    {
        s[b].snapToZero();
        bands[b]->sections[bands[b]->active] = s[b];
    }
}

void EqualiserBand::processInSeries (EqualiserBand* const* bands, int numBands, float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    const bool anyGliding = std::any_of (bands, bands + numBands, [] (const EqualiserBand* b) { return b->gliding; });
    if (anyGliding || numBands > 4)
    {
        for (int b = 0; b < numBands; ++b)
            bands[b]->process (samples, numSamples);
        return;
    }

    for (int b = 0; b < numBands; ++b)
        bands[b]->atRest = false;
    switch (numBands)
    {
        case 1: processTogether<1> (bands, samples, numSamples); break;
        case 2: processTogether<2> (bands, samples, numSamples); break;
        case 3: processTogether<3> (bands, samples, numSamples); break;
        case 4: processTogether<4> (bands, samples, numSamples); break;
        default: break;
    }
}
