#include "dsp/EqDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace eqdesign
{
namespace
{
double usableRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
}
} // namespace

double maximumDesignFrequency (double sampleRate) noexcept
{
    return 0.45 * usableRate (sampleRate);
}

float designFrequency (float frequency, double sampleRate) noexcept
{
    const float f = juce::jlimit (20.0f, 20000.0f, frequency);
    return juce::jmin (f, (float) maximumDesignFrequency (sampleRate));
}

std::array<float, 6> design (Shape shape, double sampleRate, float frequency, float q, float gainDb) noexcept
{
    using Designs = juce::dsp::IIR::ArrayCoefficients<float>;

    const double rate = usableRate (sampleRate);
    const float f = designFrequency (frequency, rate);
    const float quality = juce::jlimit (0.1f, 10.0f, q);

    switch (shape)
    {
        case Shape::highPass:
            return Designs::makeHighPass (rate, f, quality);
        case Shape::lowPass:
            return Designs::makeLowPass (rate, f, quality);
        case Shape::peak:
            break;
    }

    const float gainFactor = juce::Decibels::decibelsToGain (juce::jlimit (-18.0f, 18.0f, gainDb));
    return Designs::makePeakFilter (rate, f, quality, gainFactor);
}
} // namespace eqdesign
