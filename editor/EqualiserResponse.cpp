/*
 * Takes a snapshot of the equaliser parameters, designs a filter section for each enabled band and
 * sums their responses in decibels. The constructor does the parameter reading and design work, so
 * atBin can be called for many bins cheaply. A later parameter or sample rate change needs a new
 * object.
 */
#include "editor/EqualiserResponse.h"

#include "plugin/Parameters.h"

#include <cmath>

namespace
{
// The raw value of a parameter, or `fallback` when the tree does not have it.
float rawValue (juce::AudioProcessorValueTreeState& tree, Param p, float fallback)
{
    if (auto* v = tree.getRawParameterValue (ParameterIDs::of (p).getParamID()))
        return v->load();
    return fallback;
}
} // namespace

EqualiserResponse::EqualiserResponse (juce::AudioProcessorValueTreeState& tree, double sampleRate)
{
    outputGainDb = rawValue (tree, Param::outputGain, 0.0f);

    for (size_t b = 0; b < eqBandParams.size(); ++b)
    {
        const auto& band = eqBandParams[b];
        if (rawValue (tree, band.enabled, 0.0f) <= 0.5f)
            continue;

        auto shape = eqdesign::Shape::peak;
        // A band without a type parameter is a peak. Where there is one, a value up to 0.5 selects
        // the pass filter, high-pass for the first band and low-pass for any other; a higher value
        // leaves the peak.
        if (band.type.has_value() && rawValue (tree, *band.type, 0.0f) <= 0.5f)
            shape = b == 0 ? eqdesign::Shape::highPass : eqdesign::Shape::lowPass;

        // Enabled bands are packed from the front, so an index here is not the band's number: with
        // just the second and fourth enabled, they take slots 0 and 1.
        bands[(size_t) numBands++] = eqdesign::designBand<double> (shape, sampleRate,
                                                                   rawValue (tree, band.frequency, 20.0f),
                                                                   rawValue (tree, band.q, 0.1f),
                                                                   rawValue (tree, band.gain, 0.0f));
    }
}

double EqualiserResponse::atBin (int bin) const noexcept
{
    // The angle's sines and cosines are shared by all bands.
    const eqdesign::Angle w (juce::MathConstants<double>::twoPi * bin / 2048.0);
    // Sections in series multiply their gains, which in decibels is a sum. Bin 1024 corresponds to
    // Nyquist.
    double total = outputGainDb;
    for (int b = 0; b < numBands; ++b)
        total += eqdesign::responseDb (bands[(size_t) b], w);
    return total;
}
