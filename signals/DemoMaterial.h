#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace qv3cli
{
// What the demo is made of. Levels are in dB relative to full scale. The noise levels sit
// where a learned profile covers them fully (the profile is bounded to a band above the
// threshold of hearing), like the hiss and hum of a decent but unclean recording.
struct DemoSettings
{
    double sampleRate = 48000.0;
    double seconds = 14.0;
    double leadInSeconds = 4.0;    // noise only, for learning
    double firstWordSeconds = 0.25; // after the lead-in
    // When pauseMaxSeconds > 0, every pause between words lasts from pauseMinSeconds to
    // pauseMaxSeconds (uniformly drawn) instead of short pauses within phrases and longer ones
    // between them.
    double pauseMinSeconds = 0.0, pauseMaxSeconds = 0.0;
    float voicePeakDb = -6.0f;     // peak of the voice after its resonance
    float hissRmsDb = -62.0f;      // broadband hiss, independent per channel
    float humDb = -60.0f;          // amplitude of the mains fundamental
    double humHz = 50.0;           // integer frequencies keep a looped lead-in seamless
    double resonanceHz = 1800.0;   // steady resonance on the voice (a boxy room or microphone)
    float resonanceGainDb = 12.0f;
    float resonanceQ = 8.0f;
    unsigned seed = 20261213;
};

struct DemoMaterial
{
    double sampleRate = 48000.0;
    int leadInSamples = 0;
    juce::AudioBuffer<float> voice; // speech-like voice with its resonance, both channels alike
    juce::AudioBuffer<float> noise; // hum and hiss
    juce::AudioBuffer<float> mix;   // voice + noise: the demo's "before"
    std::vector<juce::Range<int>> voicedRegions; // sample ranges where the voice sounds (words)
};

// Steady noises of a few kinds, for measuring how well a noise is learned.
enum class NoiseKind
{
    white,
    pink,       // -3 dB per octave
    humAndHiss, // mains hum with harmonics and white hiss, each half the power
    fan,        // broadband rumble falling above a few hundred Hz, with steady blade and motor tones
};

const char* noiseKindName (NoiseKind kind);

// numSamples of a noise at rmsDb (dBFS over the whole buffer); the broadband part is
// independent per channel, tones are common to all.
juce::AudioBuffer<float> generateNoise (NoiseKind kind, int numChannels, int numSamples, double sampleRate,
                                        float rmsDb, unsigned seed);

// Deterministic for given settings: a harmonic voice with a gliding pitch, changing vowels,
// syllable onsets with plosive and fricative bursts and pauses between words, shaped by a
// steady resonance; mains hum with harmonics; broadband hiss; a noise-only lead-in.
DemoMaterial generateDemoMaterial (const DemoSettings& settings = {});
} // namespace qv3cli
