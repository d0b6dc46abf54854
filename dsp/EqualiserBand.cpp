#include "dsp/EqualiserBand.h"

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

void writeDesign (juce::dsp::IIR::Filter<float>& filter, const EqualiserBand::Design& d) noexcept
{
    auto* raw = filter.coefficients->getRawCoefficients();
    raw[0] = d.b0;
    raw[1] = d.b1;
    raw[2] = d.b2;
    raw[3] = d.a1;
    raw[4] = d.a2;
}
} // namespace

EqualiserBand::Design designOf (const juce::dsp::IIR::Filter<float>& filter) noexcept
{
    const auto* raw = filter.coefficients->getRawCoefficients();
    return { raw[0], raw[1], raw[2], raw[3], raw[4] };
}

EqualiserBand::EqualiserBand()
{
    // Second-order pass-through from the start: the sections never change order, so a new
    // design only overwrites five values and nothing is ever reallocated.
    const std::array<float, 6> passThrough { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };
    for (auto& s : sections)
    {
        s.coefficients = new juce::dsp::IIR::Coefficients<float> (passThrough);
        s.reset();
    }
}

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
        writeDesign (sections[active], waiting);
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
    return designOf (sections[gliding ? 1 - active : active]);
}

void EqualiserBand::setDesign (const Design& design) noexcept
{
    if (atRest)
    {
        writeDesign (sections[active], design);
        return;
    }

    if (gliding)
    {
        // Only the newest design waits; heading back to the one already coming drops it.
        hasWaiting = design != designOf (sections[1 - active]);
        waiting = design;
        return;
    }

    if (design != designOf (sections[active]))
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
    writeDesign (incoming, design);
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
        if (waiting != designOf (sections[active]))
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
        float* channel = samples + done;
        juce::dsp::AudioBlock<float> block (&channel, 1, (size_t) (numSamples - done));
        sections[active].process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}
