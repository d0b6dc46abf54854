/*
 * Measures the generated demo recording against its settings. The tests share one default
 * rendering, cached by material(), and generate another only to test repeatability, the seed or
 * the resonance. Voice, noise and mix are separate buffers, so each property is measured where it
 * can be isolated; hiss and hum are taken from the lead-in of the noise buffer.
 */
#include "analysis/Measurements.h"
#include "signals/DemoMaterial.h"

#include <gtest/gtest.h>

using namespace qv3cli;

namespace
{
const DemoMaterial& material()
{
    static const auto m = generateDemoMaterial();
    return m;
}

double levelDb (const juce::AudioBuffer<float>& b, juce::Range<int> r) { return 10.0 * std::log10 (meanPower (b, r)); }
} // namespace

TEST (QvDemoMaterial, LeadInIsNoiseOnlyAndTheVoiceComesAfter)
{
    const auto& m = material();
    ASSERT_EQ (m.mix.getNumChannels(), 2);
    EXPECT_EQ (m.mix.getNumSamples(), 14 * 48000);
    EXPECT_EQ (m.leadInSamples, 4 * 48000);

    EXPECT_EQ (m.voice.getMagnitude (0, m.leadInSamples), 0.0f);
    ASSERT_FALSE (m.voicedRegions.empty());
    EXPECT_GE (m.voicedRegions.front().getStart(), m.leadInSamples);
    EXPECT_LE (m.voicedRegions.back().getEnd(), m.mix.getNumSamples());

    // Words are separated by pauses, and the voice lives in its regions.
    for (size_t i = 1; i < m.voicedRegions.size(); ++i)
        EXPECT_GT (m.voicedRegions[i].getStart() - m.voicedRegions[i - 1].getEnd(), 48000 / 10);
    const double inWords = meanPower (m.voice, m.voicedRegions);
    const double everywhere = meanPower (m.voice, juce::Range<int> (m.leadInSamples, m.voice.getNumSamples()));
    double wordShare = 0.0;
    for (const auto& r : m.voicedRegions)
        wordShare += r.getLength();
    // Weighting the power inside the words by their share of the time gives their part of the
    // overall mean. With words half the time at power 2 and silence between, the mean is 1 and the
    // ratio 2 * 0.5 / 1 = 1.
    wordShare /= (m.voice.getNumSamples() - m.leadInSamples);
    EXPECT_GT (inWords * wordShare / everywhere, 0.999); // almost all the voice's energy
}

TEST (QvDemoMaterial, LevelsAreAsSet)
{
    const DemoSettings s;
    const auto& m = material();
    EXPECT_NEAR (juce::Decibels::gainToDecibels (m.voice.getMagnitude (0, m.voice.getNumSamples())), s.voicePeakDb, 0.01);
    EXPECT_LT (m.mix.getMagnitude (0, m.mix.getNumSamples()), 1.0f);

    // The hum is common to both channels, so the channels' difference is hiss alone.
    juce::AudioBuffer<float> side (1, m.leadInSamples);
    // Subtracting two independent hisses of equal power doubles the power; the factor of 1/sqrt(2)
    // halves it again, so side has the level of one channel's hiss.
    for (int i = 0; i < m.leadInSamples; ++i)
        side.setSample (0, i, (m.noise.getSample (0, i) - m.noise.getSample (1, i)) * 0.70710678f);
    EXPECT_NEAR (levelDb (side, { 0, m.leadInSamples }), s.hissRmsDb, 0.2);

    // Hiss is independent between the channels, hum is common.
    double cross = 0.0, power = 0.0;
    for (int i = 0; i < m.leadInSamples; ++i)
    {
        cross += (double) m.noise.getSample (0, i) * m.noise.getSample (1, i);
        power += (double) m.noise.getSample (0, i) * m.noise.getSample (0, i);
    }
    // Independent hiss averages out of the cross product, leaving roughly hum / (hum + hiss):
    // equal powers would give about 0.5. The limits require both to be present.
    const double humShare = cross / power;
    EXPECT_GT (humShare, 0.05);
    EXPECT_LT (humShare, 0.95);
}

TEST (QvDemoMaterial, SameSettingsSameSamplesAndTheSeedMatters)
{
    // Generated anew, because material() would return the same cached object and compare it with
    // itself.
    const auto again = generateDemoMaterial();
    for (int i = 0; i < again.mix.getNumSamples(); i += 997)
        ASSERT_EQ (again.mix.getSample (1, i), material().mix.getSample (1, i));

    DemoSettings other;
    other.seed = 1;
    const auto different = generateDemoMaterial (other);
    // Sample 1000 lies in the lead-in, where the voice is zero, so the seed has to change the
    // noise.
    EXPECT_NE (different.mix.getSample (0, 1000), material().mix.getSample (0, 1000));
}

TEST (QvDemoMaterial, ResonanceStandsOutOfTheVoiceSpectrum)
{
    const DemoSettings s;
    const auto& m = material();
    // The voice's band around the resonance against the bands an octave either side,
    // compared with the same voice rendered without the resonance.
    DemoSettings flat = s;
    flat.resonanceGainDb = 0.0f;
    const auto plain = generateDemoMaterial (flat);
    // Dividing by a band below the resonance cancels any difference in overall level between the
    // two voices. The final 6 dB means about four times the power.
    auto ratio = [&] (const juce::AudioBuffer<float>& b)
    {
        const juce::Range<int> all (m.leadInSamples, b.getNumSamples());
        return bandPower (b, all, s.sampleRate, s.resonanceHz * 0.95, s.resonanceHz * 1.05)
               / bandPower (b, all, s.sampleRate, s.resonanceHz * 0.5, s.resonanceHz * 0.8);
    };
    EXPECT_GT (powerRatioDb (ratio (m.voice), ratio (plain.voice)), 6.0);
}
