/*
 * Designs the equaliser bands from the cached parameters and runs the enabled ones over the first
 * two channels. Both channels get the same design per band but keep separate filter objects, so
 * their signals never mix.
 */
#include "plugin/PluginProcessor.h"

#include "dsp/EqDesign.h"

void BrevaneAudioProcessor::updateEqCoefficients()
{
    static_assert (eqBandParams.size() == numEqBands);

    for (size_t b = 0; b < eqBandParams.size(); ++b)
    {
        const auto& band = eqBandParams[b];
        const bool peak = ! band.type.has_value() || parameterCache.isOn (*band.type);
        // Used only when a band has a type switch and it is off, so in practice band 1 becomes a
        // high-pass and band 4 a low-pass.
        const auto passShape = b == 0 ? eqdesign::Shape::highPass : eqdesign::Shape::lowPass;
        const auto design = eqdesign::designBand (peak ? eqdesign::Shape::peak : passShape,
                                                  currentSampleRate,
                                                  parameterCache.load (band.frequency),
                                                  parameterCache.load (band.q),
                                                  parameterCache.load (band.gain));
        leftEqFilters[b].setDesign (design);
        rightEqFilters[b].setDesign (design);
    }
}

void BrevaneAudioProcessor::applyEqualiser (juce::AudioBuffer<float>& buffer)
{
    std::array<bool, numEqBands> enabled {};
    for (size_t b = 0; b < enabled.size(); ++b)
        enabled[b] = parameterCache.isOn (eqBandParams[b].enabled);

    const int numSamples = buffer.getNumSamples();
    // A mono buffer uses only the left filters; channels beyond the second are left unchanged.
    const int channels = juce::jmin (buffer.getNumChannels(), 2);
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& bands = ch == 0 ? leftEqFilters : rightEqFilters;

        // A band that is off keeps its state, and any glide, as it was.
        std::array<EqualiserBand*, numEqBands> on {};
        // Packs the enabled bands without gaps: with bands 1 and 3 on, the list holds those two
        // and numOn is 2.
        int numOn = 0;
        for (size_t b = 0; b < bands.size(); ++b)
            if (enabled[b])
                on[(size_t) numOn++] = &bands[b];
        EqualiserBand::processInSeries (on.data(), numOn, buffer.getWritePointer (ch), numSamples);
    }
}
