#pragma once

#include <juce_dsp/juce_dsp.h>

#include "dsp/EqDesign.h"

#include <array>

// One equaliser band of one channel: a second-order section that changes its design while
// audio plays without a burst or a click.
//
// At rest the band is exactly the framework's transposed direct form II filter, so a band
// whose design does not change sounds as that filter alone. Its state, however, is scaled
// for the coefficients that built it and does not fit any other design: swapping the
// coefficients under it can release a burst far above either response. A new design
// therefore glides in: a second section starts from rest on a faded-in copy of the input
// (a soft onset rings far less than a hard one), then the output crossfades from the old
// section to the new one. Each phase lasts at least a few milliseconds and at least twice the
// decay time of the new section's poles, so that the new section has settled before it is
// heard, however slowly it settles. A design that arrives during a glide waits for it to
// end; only the newest one waits.
//
// A band whose state was just cleared has nothing that could burst: it takes a new design
// at once (so settings in place when processing starts apply from the first sample).
class EqualiserBand
{
public:
    using Design = eqdesign::Section<float>;

    EqualiserBand();

    // Rate the glide lengths are measured at; also clears the state.
    void prepare (double sampleRate) noexcept;

    // Clears the state; a glide under way, and one waiting, end at once at their design.
    void reset() noexcept;

    // Heads for a new design: at once while the band is at rest since its last reset,
    // else in a glide. The design the band already heads for changes nothing.
    void setDesign (const Design& design) noexcept;

    // Filters in place; any length, glides carry on across calls.
    void process (float* samples, int numSamples) noexcept;

    // Filters in place through numBands bands one after the other: the same samples as
    // process on each band in turn. While none of them glides, the samples go through all
    // of them together: within a band each sample waits for the previous one, so band after
    // band the processor mostly waits, where together it works on every band at once.
    static void processInSeries (EqualiserBand* const* bands, int numBands, float* samples, int numSamples) noexcept;

    // The design heard at rest (during a glide: the one being left).
    Design design() const noexcept { return sections[active].design; }

    // The design the band ends up at once every glide is through.
    Design targetDesign() const noexcept;

    bool isGliding() const noexcept { return gliding; }

private:
    void startGlide (const Design& design) noexcept;
    void finishGlide() noexcept;
    void glide (float* samples, int numSamples) noexcept;
    int phaseLength (const Design& design) const noexcept;

    // A second-order section computed as the framework's IIR filter computes it (the same
    // operations in the same order, the state rounded to zero at the end of each block), so
    // that it sounds exactly as that filter does.
    struct Section
    {
        Design design {};
        float s1 = 0.0f, s2 = 0.0f;

        float processSample (float x) noexcept
        {
            const float y = (design.b0 * x) + s1;
            s1 = (design.b1 * x) - (design.a1 * y) + s2;
            s2 = (design.b2 * x) - (design.a2 * y);
            return y;
        }
        void snapToZero() noexcept
        {
            juce::dsp::util::snapToZero (s1);
            juce::dsp::util::snapToZero (s2);
        }
        void reset() noexcept { s1 = s2 = 0.0f; }
    };
    template <size_t numBands>
    static void processTogether (EqualiserBand* const* bands, float* samples, int numSamples) noexcept;

    std::array<Section, 2> sections;
    size_t active = 0;

    double sampleRate = 44100.0;
    bool atRest = true; // nothing processed since the state was cleared

    bool gliding = false;
    int glidePosition = 0, fadeInLength = 0, crossfadeLength = 0;

    bool hasWaiting = false;
    Design waiting {};

    JUCE_DECLARE_NON_COPYABLE (EqualiserBand)
};
