#include "editor/EqualiserResponse.h"

#include <cmath>

namespace
{
float rawValue (juce::AudioProcessorValueTreeState& tree, const char* id, float fallback)
{
    if (auto* v = tree.getRawParameterValue (id))
        return v->load();
    return fallback;
}
} // namespace

EqualiserResponse::EqualiserResponse (juce::AudioProcessorValueTreeState& tree, double sampleRate)
{
    outputGainDb = rawValue (tree, "outputGain", 0.0f);

    static const char* const ids[4][6] = {
        { "eq1En", "eq1Type", "eq1Freq", "eq1Q", "eq1Gain", "hp" },
        { "eq2En", nullptr, "eq2Freq", "eq2Q", "eq2Gain", nullptr },
        { "eq3En", nullptr, "eq3Freq", "eq3Q", "eq3Gain", nullptr },
        { "eq4En", "eq4Type", "eq4Freq", "eq4Q", "eq4Gain", "lp" },
    };

    for (int b = 0; b < 4; ++b)
    {
        const auto& band = ids[b];
        if (rawValue (tree, band[0], 0.0f) <= 0.5f)
            continue;

        auto shape = eqdesign::Shape::peak;
        if (band[1] != nullptr && rawValue (tree, band[1], 0.0f) <= 0.5f)
            shape = b == 0 ? eqdesign::Shape::highPass : eqdesign::Shape::lowPass;

        bands[(size_t) numBands++] = eqdesign::designBand<double> (shape, sampleRate,
                                                                   rawValue (tree, band[2], 20.0f),
                                                                   rawValue (tree, band[3], 0.1f),
                                                                   rawValue (tree, band[4], 0.0f));
    }
}

double EqualiserResponse::atBin (int bin) const noexcept
{
    // The angle's sines and cosines are shared by all bands.
    const eqdesign::Angle w (juce::MathConstants<double>::twoPi * bin / 2048.0);
    double total = outputGainDb;
    for (int b = 0; b < numBands; ++b)
        total += eqdesign::responseDb (bands[(size_t) b], w);
    return total;
}
