#include "plugin/Parameters.h"

namespace ParameterIDs
{
const std::array<const juce::ParameterID*, count>& all()
{
    static const std::array<const juce::ParameterID*, count> ids {
        &tarvishAmount, &outputGain, &isLearning, &nrEnabled,
        &eq1En, &eq1Type, &eq1Freq, &eq1Gain, &eq1Q,
        &eq2En, &eq2Freq, &eq2Gain, &eq2Q,
        &eq3En, &eq3Freq, &eq3Gain, &eq3Q,
        &eq4En, &eq4Type, &eq4Freq, &eq4Gain, &eq4Q,
        &resoEnabled, &resoAmount, &resoLowFreq, &resoHighFreq
    };
    return ids;
}
} // namespace ParameterIDs

namespace
{
std::unique_ptr<juce::AudioParameterFloat> floatParam (const juce::ParameterID& id, const char* name,
                                                       float min, float max, float interval,
                                                       float skew, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (
        id, name, juce::NormalisableRange<float> (min, max, interval, skew), defaultValue);
}

std::unique_ptr<juce::AudioParameterBool> boolParam (const juce::ParameterID& id, const char* name)
{
    return std::make_unique<juce::AudioParameterBool> (id, name, false);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    namespace id = ParameterIDs;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (floatParam (id::tarvishAmount, "Noise Amount", 0.0f, 1.0f, 0.01f, 1.0f, 1.0f));
    layout.add (floatParam (id::outputGain, "Output Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f));
    layout.add (boolParam (id::isLearning, "Learn"));
    layout.add (boolParam (id::nrEnabled, "Noise Enabled"));

    layout.add (boolParam (id::eq1En, "EQ Band1 Enable"));
    layout.add (boolParam (id::eq1Type, "EQ Band1 Type"));
    layout.add (floatParam (id::eq1Freq, "EQ Band1 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 100.0f));
    layout.add (floatParam (id::eq1Gain, "EQ Band1 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f));
    layout.add (floatParam (id::eq1Q, "EQ Band1 Q", 0.1f, 10.0f, 0.01f, 0.35f, 0.707f));

    layout.add (boolParam (id::eq2En, "EQ Band2 Enable"));
    layout.add (floatParam (id::eq2Freq, "EQ Band2 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 1000.0f));
    layout.add (floatParam (id::eq2Gain, "EQ Band2 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f));
    layout.add (floatParam (id::eq2Q, "EQ Band2 Q", 0.1f, 10.0f, 0.01f, 0.35f, 1.0f));

    layout.add (boolParam (id::eq3En, "EQ Band3 Enable"));
    layout.add (floatParam (id::eq3Freq, "EQ Band3 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 2000.0f));
    layout.add (floatParam (id::eq3Gain, "EQ Band3 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f));
    layout.add (floatParam (id::eq3Q, "EQ Band3 Q", 0.1f, 10.0f, 0.01f, 0.35f, 1.0f));

    layout.add (boolParam (id::eq4En, "EQ Band4 Enable"));
    layout.add (boolParam (id::eq4Type, "EQ Band4 Type"));
    layout.add (floatParam (id::eq4Freq, "EQ Band4 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 8000.0f));
    layout.add (floatParam (id::eq4Gain, "EQ Band4 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f));
    layout.add (floatParam (id::eq4Q, "EQ Band4 Q", 0.1f, 10.0f, 0.01f, 0.35f, 0.707f));

    layout.add (boolParam (id::resoEnabled, "Resonance Enabled"));
    layout.add (floatParam (id::resoAmount, "Resonance Amount", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f));
    layout.add (floatParam (id::resoLowFreq, "Resonance Low Freq", 20.0f, 20000.0f, 1.0f, 0.3f, 200.0f));
    layout.add (floatParam (id::resoHighFreq, "Resonance High Freq", 20.0f, 20000.0f, 1.0f, 0.3f, 8000.0f));

    return layout;
}

void ParameterCache::fill (juce::AudioProcessorValueTreeState& tree)
{
    namespace id = ParameterIDs;
    auto raw = [&tree] (const juce::ParameterID& pid) { return tree.getRawParameterValue (pid.getParamID()); };

    tarvishAmount = raw (id::tarvishAmount);
    outputGain = raw (id::outputGain);
    isLearning = raw (id::isLearning);
    nrEnabled = raw (id::nrEnabled);
    eq1En = raw (id::eq1En);
    eq1Type = raw (id::eq1Type);
    eq1Freq = raw (id::eq1Freq);
    eq1Gain = raw (id::eq1Gain);
    eq1Q = raw (id::eq1Q);
    eq2En = raw (id::eq2En);
    eq2Freq = raw (id::eq2Freq);
    eq2Gain = raw (id::eq2Gain);
    eq2Q = raw (id::eq2Q);
    eq3En = raw (id::eq3En);
    eq3Freq = raw (id::eq3Freq);
    eq3Gain = raw (id::eq3Gain);
    eq3Q = raw (id::eq3Q);
    eq4En = raw (id::eq4En);
    eq4Type = raw (id::eq4Type);
    eq4Freq = raw (id::eq4Freq);
    eq4Gain = raw (id::eq4Gain);
    eq4Q = raw (id::eq4Q);
    resoEnabled = raw (id::resoEnabled);
    resoAmount = raw (id::resoAmount);
    resoLowFreq = raw (id::resoLowFreq);
    resoHighFreq = raw (id::resoHighFreq);
}
