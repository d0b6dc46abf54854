#include "plugin/PluginProcessor.h"

#include "dsp/EqDesign.h"

namespace
{
struct BandParameters
{
    std::atomic<float>* type; // null for the bands that are always peaks
    std::atomic<float>* frequency;
    std::atomic<float>* gain;
    std::atomic<float>* q;
    eqdesign::Shape passShape;
    float defaultFrequency, defaultQ;
};
} // namespace

void BrevaneAudioProcessor::updateEqCoefficients()
{
    const auto& c = parameterCache;
    const std::array<BandParameters, numEqBands> bands { {
        { c.eq1Type, c.eq1Freq, c.eq1Gain, c.eq1Q, eqdesign::Shape::highPass, 100.0f, 0.707f },
        { nullptr, c.eq2Freq, c.eq2Gain, c.eq2Q, eqdesign::Shape::peak, 1000.0f, 1.0f },
        { nullptr, c.eq3Freq, c.eq3Gain, c.eq3Q, eqdesign::Shape::peak, 2000.0f, 1.0f },
        { c.eq4Type, c.eq4Freq, c.eq4Gain, c.eq4Q, eqdesign::Shape::lowPass, 8000.0f, 0.707f },
    } };

    for (size_t b = 0; b < bands.size(); ++b)
    {
        const auto& band = bands[b];
        const bool peak = band.type == nullptr || ParameterCache::isOn (band.type);
        const auto design = eqdesign::designBand (peak ? eqdesign::Shape::peak : band.passShape,
                                                  currentSampleRate,
                                                  ParameterCache::load (band.frequency, band.defaultFrequency),
                                                  ParameterCache::load (band.q, band.defaultQ),
                                                  ParameterCache::load (band.gain, 0.0f));
        leftEqFilters[b].setDesign (design);
        rightEqFilters[b].setDesign (design);
    }
}

void BrevaneAudioProcessor::applyEqualiser (juce::AudioBuffer<float>& buffer)
{
    const std::array<bool, numEqBands> enabled { ParameterCache::isOn (parameterCache.eq1En),
                                                 ParameterCache::isOn (parameterCache.eq2En),
                                                 ParameterCache::isOn (parameterCache.eq3En),
                                                 ParameterCache::isOn (parameterCache.eq4En) };

    const int numSamples = buffer.getNumSamples();
    const int channels = juce::jmin (buffer.getNumChannels(), 2);
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& bands = ch == 0 ? leftEqFilters : rightEqFilters;
        auto* x = buffer.getWritePointer (ch);

        // Band after band over the block gives the same samples as band after band per
        // sample: each band sees the same input sequence either way, and the filters' block
        // path keeps coefficients and state in registers for the whole block.
        for (size_t b = 0; b < bands.size(); ++b)
            if (enabled[b]) // a band that is off keeps its state, and any glide, as it was
                bands[b].process (x, numSamples);
    }
}
