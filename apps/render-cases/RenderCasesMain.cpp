// Renders a fixed set of cases through the plug-in's processor and writes each output as raw
// interleaved 32-bit floats. tools/compare-renders.sh runs the program of two revisions and
// compares their files, which is how a change that must not alter the sound is checked.
//
//   qv3-render-cases OUT_DIR
//
// The material and the cases are generated here, from fixed seeds, so that every revision
// renders exactly the same input; keep them as they are, or old and new no longer compare.

#include "plugin/PluginProcessor.h"

#include <cstdio>
#include <random>

namespace
{
namespace id = ParameterIDs;

constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
constexpr double seconds = 14.0;
constexpr double noiseOnlySeconds = 9.0;
constexpr double learnStartSeconds = 0.5;

// Hiss and hum on both channels throughout; from 9 s on, gliding tones with a steady
// resonance-like partial and gated bursts, so that every stage has something to do.
juce::AudioBuffer<float> makeMaterial()
{
    const int length = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (numChannels, length);
    std::mt19937 rng (20261214u);
    std::normal_distribution<float> hiss (0.0f, 0.003f);
    const double twoPi = 6.283185307179586;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / sampleRate;
            double v = hiss (rng) + 0.002 * std::sin (twoPi * 50.0 * t) + 0.001 * std::sin (twoPi * 150.0 * t + ch);
            if (t >= noiseOnlySeconds)
            {
                const double u = t - noiseOnlySeconds;
                const double gate = std::fmod (u, 0.4) < 0.25 ? 1.0 : 0.0;
                const double f0 = 180.0 + 40.0 * std::sin (twoPi * 0.7 * u);
                double voice = 0.0;
                for (int h = 1; h <= 12; ++h)
                    voice += std::sin (twoPi * f0 * h * u) / h;
                v += gate * (0.15 * voice + 0.08 * std::sin (twoPi * 1800.0 * t));
            }
            x[i] = (float) v;
        }
    }
    return buffer;
}

void setPlain (juce::AudioProcessor& p, const juce::ParameterID& id, float value)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (ranged->getParameterID() == id.getParamID())
            {
                ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
                return;
            }
    std::fprintf (stderr, "no parameter %s\n", id.getParamID().toRawUTF8());
    std::exit (2);
}

// The one place that depends on how a revision exposes the delta monitor.
void setDelta (BrevaneAudioProcessor& p, bool on)
{
    p.setDeltaMonitor (on);
}

struct Case
{
    const char* name;
    std::vector<std::pair<const juce::ParameterID*, float>> settings;
    int blockSize = 512;
    bool delta = false;
};

const std::vector<std::pair<const juce::ParameterID*, float>> everyStage {
    { &id::nrEnabled, 1 }, { &id::tarvishAmount, 0.8f }, { &id::resoEnabled, 1 }, { &id::resoAmount, 0.9f },
    { &id::resoLowFreq, 300 }, { &id::resoHighFreq, 6000 }, { &id::eq1En, 1 }, { &id::eq1Freq, 90 },
    { &id::eq2En, 1 }, { &id::eq2Gain, 4 }, { &id::eq3En, 1 }, { &id::eq3Gain, -3 }, { &id::eq3Q, 2 },
    { &id::eq4En, 1 }, { &id::eq4Type, 1 }, { &id::eq4Gain, 2 }, { &id::outputGain, 1.5f },
};

std::vector<Case> cases()
{
    return {
        { "every-stage", everyStage },
        { "noise-reduction", { { &id::nrEnabled, 1 } } },
        { "resonance", { { &id::resoEnabled, 1 }, { &id::resoAmount, 1 } } },
        { "equaliser", { { &id::eq1En, 1 }, { &id::eq2En, 1 }, { &id::eq2Gain, 6 }, { &id::eq4En, 1 }, { &id::eq4Freq, 3000 } } },
        { "nothing-on", {} },
        { "delta", everyStage, 512, true },
        { "block-1", everyStage, 1 },
        { "block-4096", everyStage, 4096 },
        { "block-odd", everyStage, 333 },
    };
}

bool render (const Case& c, const juce::AudioBuffer<float>& input, const juce::File& outFile)
{
    BrevaneAudioProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    p.setBusesLayout (layout);
    p.setNonRealtime (true);
    for (const auto& [param, value] : c.settings)
        setPlain (p, *param, value);
    p.setRateAndBufferSizeDetails (sampleRate, c.blockSize);
    p.prepareToPlay (sampleRate, c.blockSize);
    setDelta (p, c.delta);

    // Every case learns mid-stream: the pass starts half a second in, while audio plays.
    const int learnAt = (int) (learnStartSeconds * sampleRate);
    const int length = input.getNumSamples();
    juce::AudioBuffer<float> block (numChannels, c.blockSize);
    juce::MidiBuffer midi;
    std::vector<float> interleaved ((size_t) length * numChannels);
    bool learnStarted = false;
    for (int pos = 0; pos < length; pos += c.blockSize)
    {
        if (! learnStarted && pos >= learnAt)
        {
            setPlain (p, id::isLearning, 1.0f);
            learnStarted = true;
        }
        const int n = juce::jmin (c.blockSize, length - pos);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, n);
        for (int ch = 0; ch < numChannels; ++ch)
            view.copyFrom (ch, 0, input, ch, pos, n);
        p.processBlock (view, midi);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) (pos + i) * numChannels + (size_t) ch] = view.getSample (ch, i);
    }
    p.releaseResources();
    return outFile.replaceWithData (interleaved.data(), interleaved.size() * sizeof (float));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: qv3-render-cases OUT_DIR\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File outDir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    outDir.createDirectory();

    const auto input = makeMaterial();
    for (const auto& c : cases())
    {
        if (! render (c, input, outDir.getChildFile (juce::String (c.name) + ".f32")))
        {
            std::fprintf (stderr, "could not write %s\n", c.name);
            return 1;
        }
        std::printf ("%s\n", c.name);
    }
    return 0;
}
