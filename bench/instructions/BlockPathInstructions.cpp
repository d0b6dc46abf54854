// Runs the processor's block path over the demo material with chosen stages on, for
// tools/count-instructions.sh, which runs it under callgrind and counts the instructions
// of `runBlockPath` alone (setup and the learning pass are left out).
//
//   qv3_block_path_instructions STAGES SECONDS CHANNELS
//
// STAGES is "noise", "all" (noise reduction, resonance suppression and the equaliser as
// the render benchmark sets them), "all+guard" (the same with the artifact guard on) or
// "all+hum" (with hum removal on, which locks onto the demo's 50 Hz hum within its lead-in)
// or "all+resotracking" (with resonance tracking on), each optionally followed by "+tracking"
// (noise tracking on); the material is 48 kHz, in 512-sample blocks.

#include "render/ParameterSettings.h"
#include "render/Render.h"
#include "signals/DemoMaterial.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The stage names without the "+tracking" suffix, and whether it was there.
bool takeTracking (std::string& stages)
{
    const std::string suffix = "+tracking";
    if (stages.size() <= suffix.size() || stages.compare (stages.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    stages.resize (stages.size() - suffix.size());
    return true;
}

std::vector<qv3cli::ParameterSetting> settingsFor (const std::string& stages)
{
    namespace id = ParameterIDs;
    std::vector<qv3cli::ParameterSetting> s { { id::nrEnabled.getParamID(), "1" }, { id::tarvishAmount.getParamID(), "1" } };
    if (stages == "all" || stages == "all+guard" || stages == "all+hum" || stages == "all+resotracking")
        s.insert (s.end(), { { id::resoEnabled.getParamID(), "1" }, { id::resoAmount.getParamID(), "0.7" },
                             { id::resoLowFreq.getParamID(), "200" }, { id::resoHighFreq.getParamID(), "8000" },
                             { id::eq1En.getParamID(), "1" }, { id::eq1Freq.getParamID(), "80" },
                             { id::eq2En.getParamID(), "1" }, { id::eq2Gain.getParamID(), "-3" },
                             { id::eq3En.getParamID(), "1" }, { id::eq3Gain.getParamID(), "2" },
                             { id::eq4En.getParamID(), "1" }, { id::eq4Type.getParamID(), "1" }, { id::eq4Gain.getParamID(), "1.5" } });
    if (stages == "all+guard")
        s.push_back ({ id::artifactGuard.getParamID(), "1" });
    if (stages == "all+hum")
        s.push_back ({ id::humRemoval.getParamID(), "1" });
    if (stages == "all+resotracking")
        s.push_back ({ id::resoTracking.getParamID(), "1" });
    return s;
}

// The block path alone, block after block over the looped material. Not inlined, so that
// callgrind can collect this function and what it calls, and nothing else.
__attribute__ ((noinline)) double runBlockPath (BrevaneAudioProcessor& processor, const juce::AudioBuffer<float>& material,
                                                juce::int64 numSamples)
{
    juce::AudioBuffer<float> block (processor.getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;
    const int loop = material.getNumSamples();
    double checksum = 0.0;
    for (juce::int64 done = 0; done < numSamples; done += blockSize)
    {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, material.getSample (ch, (int) ((done + i) % loop)));
        processor.processBlock (block, midi);
        checksum += block.getSample (0, blockSize - 1);
    }
    return checksum;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s noise|all|all+guard|all+hum|all+resotracking[+tracking] SECONDS CHANNELS\n", argv[0]);
        return 2;
    }
    std::string stages = argv[1];
    const bool tracking = takeTracking (stages);
    const double seconds = std::atof (argv[2]);
    const int channels = std::atoi (argv[3]);
    if ((stages != "noise" && stages != "all" && stages != "all+guard" && stages != "all+hum" && stages != "all+resotracking") || seconds <= 0.0 || (channels != 1 && channels != 2))
    {
        std::fprintf (stderr, "usage: %s noise|all|all+guard|all+hum|all+resotracking[+tracking] SECONDS CHANNELS\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI init;
    const auto material = qv3cli::generateDemoMaterial();

    qv3cli::ProcessorInstance processor;
    qv3cli::prepareProcessor (*processor, channels, rate, blockSize);
    auto settings = settingsFor (stages);
    if (tracking)
        settings.push_back ({ ParameterIDs::noiseTracking.getParamID(), "1" });
    qv3cli::applyParameterSettings (processor->parameters, settings);
    juce::StringArray warnings;
    const auto learnt = qv3cli::learnNoiseProfile (*processor, material.leadInSamples, qv3cli::bufferReader (material.mix),
                                                   blockSize, warnings);
    if (! learnt.ok())
    {
        std::fprintf (stderr, "learning failed: %s\n", learnt.message.toRawUTF8());
        return 1;
    }
    processor->prepareToPlay (rate, blockSize);

    const auto numSamples = (juce::int64) (seconds * rate);
    std::printf ("%s%s, %d channel(s), %.1f s: checksum %.9g\n", stages.c_str(), tracking ? "+tracking" : "", channels, seconds,
                 runBlockPath (*processor, material.mix, numSamples));
    return 0;
}
