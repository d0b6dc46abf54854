#include <gtest/gtest.h>

#include "support/ProcessorRunner.h"
#include "support/Signals.h"
#include "support/StateHelpers.h"

#include <atomic>
#include <chrono>
#include <thread>

// Hosts may restore a state while audio runs. Each state here carries a flat profile of
// its own level, so a profile torn between two restores shows up as uneven bins. Under
// ThreadSanitizer this test also proves the handover free of data races.
namespace
{
juce::MemoryBlock stateWithFlatProfiles (float level, float gainDb)
{
    BrevaneAudioProcessor p;
    testrun::setParameter (p, ParameterIDs::outputGain, gainDb);
    testrun::setParameter (p, ParameterIDs::nrEnabled, 1.0f);
    const std::vector<float> flat ((size_t) SpectralEngine::numBins, level);
    teststate::giveProfiles (p, flat, flat);
    return teststate::save (p);
}

bool isFlat (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [&] (float x) { return x == v.front(); });
}
} // namespace

TEST (StateConcurrency, RestoringWhileAudioRunsNeverTearsAProfile)
{
    const std::vector<juce::MemoryBlock> states {
        stateWithFlatProfiles (0.001f, -3.0f), stateWithFlatProfiles (0.002f, 3.0f), stateWithFlatProfiles (0.004f, 0.0f)
    };

    BrevaneAudioProcessor p;
    p.prepareToPlay (48000.0, 64);

    std::atomic<bool> stop { false };
    std::atomic<int> tornOnAudio { 0 }, nonFinite { 0 }, blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        const auto noise = testsignals::whiteNoise (64, 0.1f);
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, noise.data(), 64);
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        ++nonFinite;
            if (! isFlat (p.leftEngine.noiseProfile()) || ! isFlat (p.rightEngine.noiseProfile()))
                ++tornOnAudio;
            ++blocks;
        }
    });

    int restores = 0, tornInSave = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (1200);
    while (std::chrono::steady_clock::now() < until)
    {
        teststate::restore (p, states[(size_t) (restores % 3)]);
        ++restores;
        const auto saved = teststate::save (p);
        for (const char* name : { "NoiseProfileL", "NoiseProfileR" })
        {
            const auto profile = teststate::savedProfile (saved, name);
            if (profile.values.size() != (size_t) SpectralEngine::numBins || ! isFlat (profile.values))
                ++tornInSave;
        }
    }
    stop.store (true);
    audio.join();

    // A save straight after a restore reports that restore, with or without audio between.
    const auto last = states[(size_t) ((restores - 1) % 3)];
    EXPECT_EQ (teststate::savedProfile (teststate::save (p), "NoiseProfileL").text,
               teststate::savedProfile (last, "NoiseProfileL").text);

    EXPECT_GT (restores, 10);
    EXPECT_GT (blocks.load(), 10);
    EXPECT_EQ (tornOnAudio.load(), 0);
    EXPECT_EQ (tornInSave, 0);
    EXPECT_EQ (nonFinite.load(), 0);
}
