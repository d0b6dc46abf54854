/*
 * Synthesises test audio: a speech-like voice, background noise and their sum, plus a separate
 * generator for single kinds of noise at a chosen level. For the demo, syllables are first planned
 * as sample positions, then rendered as harmonics shaped by vowel formants with consonant bursts
 * added, while hum and hiss go to a buffer of their own. One seeded random generator is passed
 * through planning, voice and hiss in that order, so adding, removing or reordering a draw changes
 * everything generated after it.
 */
#include "signals/DemoMaterial.h"

#include "signals/NoiseSignals.h"

#include <array>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace qv3cli
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

struct Vowel
{
    std::array<double, 3> formants; // Hz
    std::array<double, 3> bandwidths;
};

// Average adult formants of five vowels (a, e, i, o, u).
const std::array<Vowel, 5> vowels { {
    { { 730, 1090, 2440 }, { 90, 110, 160 } },
    { { 530, 1840, 2480 }, { 70, 100, 160 } },
    { { 290, 2250, 3000 }, { 60, 100, 170 } },
    { { 570, 840, 2410 }, { 70, 90, 160 } },
    { { 320, 870, 2240 }, { 60, 90, 150 } },
} };

// Weight of a partial at f Hz: a small floor plus three resonance bumps, each falling to half its
// gain one bandwidth from its centre. For a steady first vowel at 730 Hz the bumps give about 1.0,
// 0.051 and 0.002, so the result is about 1.07. A mix of 0 means from, 1 means to.
double formantEnvelope (const Vowel& from, const Vowel& to, double mix, double f)
{
    double e = 0.02; // a little energy between formants
    const std::array<double, 3> gains { 1.0, 0.6, 0.25 };
    for (size_t i = 0; i < 3; ++i)
    {
        const double fc = from.formants[i] + (to.formants[i] - from.formants[i]) * mix;
        const double bw = from.bandwidths[i] + (to.bandwidths[i] - from.bandwidths[i]) * mix;
        const double d = (f - fc) / bw;
        e += gains[i] / (1.0 + d * d);
    }
    return e;
}

enum class Onset
{
    none,
    plosive,
    fricative,
};

struct Syllable
{
    // In samples, counted from the start of the buffer. The consonant burst is centred on start,
    // so half of it sounds earlier.
    int start = 0, length = 0;
    int vowel = 0;
    bool stressed = false;
    Onset onset = Onset::none;
};

// Raised-cosine attack and release: sharp onsets without clicks.
double syllableEnvelope (int i, int length, int attack, int release)
{
    // The gain is 0 at i = 0 and reaches 1 at i = attack; the release mirrors this. Callers must
    // keep attack + release within length: here 12 + 40 ms against syllables of at least 140 ms.
    if (i < attack)
        return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / attack);
    if (i >= length - release)
        return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (length - i) / release);
    return 1.0;
}

void addHum (juce::AudioBuffer<float>& noise, const DemoSettings& s)
{
    // Mains buzz: odd harmonics stronger than even ones, falling quickly.
    const std::array<float, 8> relativeDb { 0.0f, -10.0f, -13.0f, -19.0f, -21.0f, -26.0f, -28.0f, -32.0f };
    const float fundamental = juce::Decibels::decibelsToGain (s.humDb);
    for (int ch = 0; ch < noise.getNumChannels(); ++ch)
    {
        auto* x = noise.getWritePointer (ch);
        for (size_t h = 0; h < relativeDb.size(); ++h)
        {
            // Frequencies rise with h, so the first one too close to half the sample rate ends the
            // loop and no harmonic aliases.
            const double f = s.humHz * (double) (h + 1);
            if (f >= 0.45 * s.sampleRate)
                break;
            const float a = fundamental * juce::Decibels::decibelsToGain (relativeDb[h]);
            const double w = twoPi * f / s.sampleRate;
            // The phase offset depends on the harmonic but not on the channel, so the hum is
            // identical in all channels.
            for (int i = 0; i < noise.getNumSamples(); ++i)
                x[i] += a * (float) std::sin (w * i + 0.7 * (double) h);
        }
    }
}

void addHiss (juce::AudioBuffer<float>& noise, const DemoSettings& s, std::mt19937& rng)
{
    // With a mean of zero, the standard deviation is the RMS level. Each channel takes fresh
    // draws, so unlike the hum the hiss is uncorrelated between channels.
    std::normal_distribution<float> dist (0.0f, juce::Decibels::decibelsToGain (s.hissRmsDb));
    for (int ch = 0; ch < noise.getNumChannels(); ++ch)
    {
        auto* x = noise.getWritePointer (ch);
        for (int i = 0; i < noise.getNumSamples(); ++i)
            x[i] += dist (rng);
    }
}

std::vector<Syllable> planSyllables (const DemoSettings& s, int total, std::mt19937& rng,
                                     std::vector<juce::Range<int>>& words)
{
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    const auto secs = [&] (double t) { return (int) std::lround (t * s.sampleRate); };

    std::vector<Syllable> plan;
    int pos = secs (s.leadInSeconds) + secs (s.firstWordSeconds);
    // Words must finish 0.6 s before the end. This also guarantees that the voice synthesis can
    // write whole syllables without a bounds check.
    const int end = total - secs (0.6);
    int wordInPhrase = 0;
    int lastVowel = 0;

    while (true)
    {
        const int numSyllables = 1 + (int) (uni (rng) * 3.0);
        std::vector<Syllable> word;
        int p = pos;
        for (int k = 0; k < numSyllables; ++k)
        {
            Syllable syl;
            syl.start = p;
            syl.length = secs (0.14 + 0.18 * uni (rng));
            // Steps 1 to 4 places round the five vowels, so neighbouring syllables differ: from
            // vowel 3, a draw of 2 gives (3 + 1 + 2) % 5 = 1.
            syl.vowel = (lastVowel + 1 + (int) (uni (rng) * 4.0)) % (int) vowels.size();
            lastVowel = syl.vowel;
            // The random draw happens only for a word's first syllable; drawing it for the others
            // too would shift the rest of the sequence.
            syl.stressed = k == 0 && uni (rng) < 0.6;
            const double r = uni (rng);
            // A first syllable starts with a plosive in 50 %, a fricative in 30 % and neither in
            // 20 % of cases; later ones have a plosive in 30 %.
            syl.onset = k == 0 ? (r < 0.5 ? Onset::plosive : (r < 0.8 ? Onset::fricative : Onset::none))
                               : (r < 0.3 ? Onset::plosive : Onset::none);
            p += syl.length;
            word.push_back (syl);
        }
        // A word that does not fit is dropped whole, before it reaches either the plan or the word
        // ranges.
        if (p > end)
            break;

        plan.insert (plan.end(), word.begin(), word.end());
        // The 40 ms margin covers the longest burst, a 70 ms fricative that starts 35 ms before
        // the syllable.
        words.push_back ({ juce::jmax (0, pos - secs (0.04)), p }); // includes the consonant burst

        // Short pauses between words, a longer one after every third or fourth word.
        if (s.pauseMaxSeconds > 0.0)
        {
            pos = p + secs (s.pauseMinSeconds + (s.pauseMaxSeconds - s.pauseMinSeconds) * uni (rng));
            continue;
        }
        ++wordInPhrase;
        // From the third word on, each word has an even chance of ending the phrase. That pause
        // lasts 0.7 to 1.0 s, against 0.22 to 0.47 s inside a phrase.
        const bool phraseEnd = wordInPhrase >= 3 && uni (rng) < 0.5;
        pos = p + secs (phraseEnd ? 0.7 + 0.3 * uni (rng) : 0.22 + 0.25 * uni (rng));
        if (phraseEnd)
            wordInPhrase = 0;
    }
    return plan;
}

// Builds the voice in channel 0 only, then filters, normalises and copies it to the other
// channels. The buffer must be cleared beforehand, because syllables and bursts are added to what
// it holds.
void synthesiseVoice (juce::AudioBuffer<float>& voice, const DemoSettings& s, const std::vector<Syllable>& plan,
                      std::mt19937& rng)
{
    auto* x = voice.getWritePointer (0);
    const double fs = s.sampleRate;
    const double maxHarmonicHz = juce::jmin (5000.0, 0.45 * fs);
    std::normal_distribution<float> burstNoise (0.0f, 1.0f);

    double phase = 0.0; // fundamental phase, continuous through the whole voice
    const int attack = (int) (0.012 * fs), release = (int) (0.04 * fs);
    const int firstStart = plan.empty() ? 0 : plan.front().start;
    int previousVowel = 0;

    for (const auto& syl : plan)
    {
        // Pitch: declination over the whole voice, an accent on stressed syllables, vibrato.
        const double t0 = (syl.start - firstStart) / fs;
        // The fall of 25 Hz restarts every 3 s: 1.5 s after the first syllable the base is 172.5
        // Hz, or 197.5 Hz when stressed.
        const double base = 185.0 - 25.0 * std::fmod (t0 / 3.0, 1.0) + (syl.stressed ? 25.0 : 0.0);
        const auto& from = vowels[(size_t) previousVowel];
        const auto& to = vowels[(size_t) syl.vowel];

        std::vector<double> amps;
        for (int i = 0; i < syl.length; ++i)
        {
            const double t = i / fs;
            const double glide = 1.0 - 0.12 * (double) i / syl.length;
            const double f0 = base * glide * (1.0 + 0.01 * std::sin (twoPi * 5.5 * t));
            // Pitch is accumulated as phase rather than computed from time, so changes of f0 cause
            // no jumps. Removing whole turns leaves every harmonic unchanged, since each uses an
            // integer multiple, and keeps the number small enough for precision.
            phase += twoPi * f0 / fs;
            if (phase > twoPi * 1000.0)
                phase = std::fmod (phase, twoPi);

            // Harmonic weights follow the vowel's formants; refreshed every 64 samples.
            if ((i & 63) == 0)
            {
                // The previous vowel glides into this one over the first 50 ms; at 25 ms the mix
                // is 0.5. Index 0 always refreshes, so amps is filled before its first use. At 185
                // Hz with a 5000 Hz limit it holds 27 harmonics, the last at 4995 Hz.
                const double mix = juce::jlimit (0.0, 1.0, t / 0.05);
                amps.clear();
                for (int k = 1; k * f0 < maxHarmonicHz; ++k)
                    amps.push_back (formantEnvelope (from, to, mix, k * f0) / k);
            }

            double sum = 0.0;
            for (size_t k = 0; k < amps.size(); ++k)
                sum += amps[k] * std::sin ((double) (k + 1) * phase);
            x[syl.start + i] += (float) (sum * syllableEnvelope (i, syl.length, attack, release));
        }
        previousVowel = syl.vowel;

        // Consonant bursts just before the vowel: a short broadband click-like plosive or
        // a longer hiss-like fricative high in the spectrum.
        if (syl.onset != Onset::none)
        {
            const bool plosive = syl.onset == Onset::plosive;
            const int len = (int) ((plosive ? 0.018 : 0.07) * fs);
            const int from0 = juce::jmax (0, syl.start - len / 2);
            // Resonator settings: the centre in radians per sample (about 0.785 at 48 kHz) and the
            // pole radius, which must stay below 1 or the output would grow without bound.
            const double w = twoPi * 6000.0 / fs, r = 0.9;
            double y1 = 0.0, y2 = 0.0;
            float prev = 0.0f;
            for (int i = 0; i < len && from0 + i < voice.getNumSamples(); ++i)
            {
                const float n = burstNoise (rng);
                double v;
                if (plosive)
                {
                    v = 0.5 * (n - prev); // first difference: bright, broadband
                    prev = n;
                }
                else
                {
                    // Two-pole resonator around 6 kHz.
                    const double y = n + 2.0 * r * std::cos (w) * y1 - r * r * y2;
                    // The older value moves first; swapping these two lines would lose it.
                    y2 = y1;
                    y1 = y;
                    v = 0.12 * y;
                }
                // A half sine: silent at the edges and loudest in the middle, which falls on the
                // syllable's start unless the burst was cut off at sample 0.
                const double env = std::sin (juce::MathConstants<double>::pi * i / len);
                x[from0 + i] += (float) (v * env * (plosive ? 0.8 : 0.35));
            }
        }
    }

    // The steady resonance the voice was recorded with.
    juce::IIRFilter resonance;
    resonance.setCoefficients (juce::IIRCoefficients::makePeakFilter (fs, s.resonanceHz, s.resonanceQ,
                                                                       juce::Decibels::decibelsToGain (s.resonanceGainDb)));
    resonance.processSamples (x, voice.getNumSamples());

    // Measured after the resonance, whose boost changes the peak. An empty plan leaves silence,
    // and the check then avoids dividing by zero.
    const float peak = voice.getMagnitude (0, 0, voice.getNumSamples());
    if (peak > 0.0f)
        voice.applyGain (0, 0, voice.getNumSamples(), juce::Decibels::decibelsToGain (s.voicePeakDb) / peak);
    for (int ch = 1; ch < voice.getNumChannels(); ++ch)
        voice.copyFrom (ch, 0, voice, 0, 0, voice.getNumSamples());
}
} // namespace

const char* noiseKindName (NoiseKind kind)
{
    switch (kind)
    {
        case NoiseKind::white: return "white";
        case NoiseKind::pink: return "pink";
        case NoiseKind::humAndHiss: return "hum+hiss";
        case NoiseKind::fan: return "fan";
    }
    return "";
}

// Shapes the noise at a convenient internal level first and scales it to rmsDb at the very end, so
// the constants in between set only the balance of its components.
juce::AudioBuffer<float> generateNoise (NoiseKind kind, int numChannels, int numSamples, double sampleRate,
                                        float rmsDb, unsigned seed)
{
    juce::AudioBuffer<float> noise (numChannels, numSamples);
    noise.clear();
    std::mt19937 rng (seed);
    std::normal_distribution<float> white (0.0f, 1.0f);

    const auto addTones = [&] (const std::vector<std::pair<double, float>>& tones)
    {
        for (const auto& [hz, amplitude] : tones)
        {
            const double w = twoPi * hz / sampleRate;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* x = noise.getWritePointer (ch);
                for (int i = 0; i < numSamples; ++i)
                    x[i] += amplitude * (float) std::sin (w * i + hz * 0.001);
            }
        }
    };

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* x = noise.getWritePointer (ch);
        signals::PinkFilter pink;
        // The filter states start afresh for each channel, so nothing carries over from the end of
        // the previous one.
        float low = 0;
        for (int i = 0; i < numSamples; ++i)
        {
            const float w = white (rng);
            switch (kind)
            {
                case NoiseKind::white:
                case NoiseKind::humAndHiss:
                    x[i] = w;
                    break;
                case NoiseKind::pink:
                    x[i] = pink.process (w) / signals::PinkFilter::unscaledRms;
                    break;
                case NoiseKind::fan:
                {
                    // Rumble through a one-pole low-pass at about 400 Hz over a weaker flat floor.
                    const float c = (float) std::exp (-twoPi * 400.0 / sampleRate);
                    // The two weights sum to 1, which gives unity gain at zero frequency; at 48
                    // kHz c is about 0.949.
                    low = c * low + (1.0f - c) * w;
                    x[i] = 6.0f * low + 0.15f * w;
                    break;
                }
            }
        }
    }

    const auto rms = [&]
    {
        double sum = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                sum += (double) noise.getSample (ch, i) * noise.getSample (ch, i);
        // One figure for all channels together, so the final gain keeps their balance. The lower
        // limit of 1 avoids dividing by zero for an empty buffer.
        return (float) std::sqrt (sum / juce::jmax (1, numChannels * numSamples));
    };

    if (kind == NoiseKind::humAndHiss)
    {
        // Hum of the same power as the hiss (sum of the harmonics' squared amplitudes / 2 = 1).
        const std::array<float, 8> relativeDb { 0.0f, -10.0f, -13.0f, -19.0f, -21.0f, -26.0f, -28.0f, -32.0f };
        double squares = 0.0;
        for (auto db : relativeDb)
            squares += std::pow (10.0, db / 10.0);
        // The squares sum to about 1.175, so the fundamental's amplitude is about 1.30 and the
        // hum's power is 1, matching the unit-variance hiss.
        const auto fundamental = (float) std::sqrt (2.0 / squares);
        std::vector<std::pair<double, float>> tones;
        for (size_t h = 0; h < relativeDb.size(); ++h)
            tones.emplace_back (50.0 * (double) (h + 1), fundamental * juce::Decibels::decibelsToGain (relativeDb[h]));
        addTones (tones);
    }
    else if (kind == NoiseKind::fan)
    {
        // Must be measured before the tones are added, because their amplitudes are set relative
        // to it.
        const float broadband = rms();
        // Blade-pass tone and harmonics, a motor whine: together about a quarter of the power.
        const float a = broadband * 0.55f;
        addTones ({ { 120.0, a }, { 240.0, 0.5f * a }, { 360.0, 0.3f * a }, { 1100.0, 0.12f * a } });
    }

    // Measured again, now with any tones included. For a target of -20 dB and a level of 1.25 the
    // gain is 0.1 / 1.25 = 0.08.
    const float level = rms();
    if (level > 0.0f)
        noise.applyGain (juce::Decibels::decibelsToGain (rmsDb) / level);
    return noise;
}

DemoMaterial generateDemoMaterial (const DemoSettings& s)
{
    DemoMaterial m;
    m.sampleRate = s.sampleRate;
    const int total = (int) std::lround (s.seconds * s.sampleRate);
    m.leadInSamples = (int) std::lround (s.leadInSeconds * s.sampleRate);

    std::mt19937 rng (s.seed);

    m.voice.setSize (2, total);
    m.voice.clear();
    // The plan also records the word ranges, so callers know where the voice sounds.
    const auto plan = planSyllables (s, total, rng, m.voicedRegions);
    synthesiseVoice (m.voice, s, plan, rng);

    m.noise.setSize (2, total);
    m.noise.clear();
    addHum (m.noise, s);
    addHiss (m.noise, s, rng);

    // The mix gets no gain of its own, so voice and noise remain its exact components up to float
    // rounding.
    m.mix.makeCopyOf (m.voice);
    for (int ch = 0; ch < 2; ++ch)
        m.mix.addFrom (ch, 0, m.noise, ch, 0, total);
    return m;
}
} // namespace qv3cli
