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

EqualiserResponse::Biquad EqualiserResponse::design (Shape shape, double frequency, double q, double gainDb,
                                                     double sampleRate) noexcept
{
    const double w0 = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const double cosW0 = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);

    double b0, b1, b2, a0, a1, a2;
    switch (shape)
    {
        case Shape::highPass:
            b0 = (1.0 + cosW0) / 2.0; b1 = -(1.0 + cosW0); b2 = b0;
            a0 = 1.0 + alpha; a1 = -2.0 * cosW0; a2 = 1.0 - alpha;
            break;
        case Shape::lowPass:
            b0 = (1.0 - cosW0) / 2.0; b1 = 1.0 - cosW0; b2 = b0;
            a0 = 1.0 + alpha; a1 = -2.0 * cosW0; a2 = 1.0 - alpha;
            break;
        case Shape::peak:
        default:
        {
            const double a = std::pow (10.0, gainDb / 40.0);
            b0 = 1.0 + alpha * a; b1 = -2.0 * cosW0; b2 = 1.0 - alpha * a;
            a0 = 1.0 + alpha / a; a1 = -2.0 * cosW0; a2 = 1.0 - alpha / a;
            break;
        }
    }
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

namespace
{
struct Angle
{
    explicit Angle (double omega)
        : c1 (std::cos (omega)), s1 (std::sin (omega)), c2 (std::cos (2.0 * omega)), s2 (std::sin (2.0 * omega)) {}
    double c1, s1, c2, s2;
};

double responseDbAt (const EqualiserResponse::Biquad& f, const Angle& w) noexcept
{
    const double nRe = f.b0 + f.b1 * w.c1 + f.b2 * w.c2, nIm = f.b1 * w.s1 + f.b2 * w.s2;
    const double dRe = 1.0 + f.a1 * w.c1 + f.a2 * w.c2, dIm = f.a1 * w.s1 + f.a2 * w.s2;
    return 10.0 * std::log10 ((nRe * nRe + nIm * nIm) / (dRe * dRe + dIm * dIm + 1e-30));
}
} // namespace

double EqualiserResponse::responseDb (const Biquad& f, double omega) noexcept
{
    return responseDbAt (f, Angle (omega));
}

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

        auto shape = Shape::peak;
        if (band[1] != nullptr && rawValue (tree, band[1], 0.0f) <= 0.5f)
            shape = b == 0 ? Shape::highPass : Shape::lowPass;

        const double f0 = juce::jlimit (20.0f, 20000.0f, rawValue (tree, band[2], 20.0f));
        const double q = juce::jlimit (0.1f, 10.0f, rawValue (tree, band[3], 0.1f));
        const double g = juce::jlimit (-18.0f, 18.0f, rawValue (tree, band[4], 0.0f));
        bands[(size_t) numBands++] = design (shape, f0, q, g, sampleRate);
    }
}

double EqualiserResponse::atBin (int bin) const noexcept
{
    // The angle's sines and cosines are shared by all bands.
    const Angle w (juce::MathConstants<double>::twoPi * bin / 2048.0);
    double total = outputGainDb;
    for (int b = 0; b < numBands; ++b)
        total += responseDbAt (bands[(size_t) b], w);
    return total;
}
