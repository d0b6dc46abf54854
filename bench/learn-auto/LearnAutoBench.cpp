// How well a file learns its noise from its own pauses ('qv3 render --learn-auto'), against
// the profile learned from the same noise alone. For each noise kind (steady ones, and ones
// that breathe: a swelling fan, traffic, air conditioning) and SNR: a speech-like voice with
// pauses of 0.2 to 1.5 s and no lead-in, mixed with the noise; the reference learns from 8 s
// of that noise alone (for a breathing noise, 8.5 s of the mix's own noise track in pieces
// spread over the file). Prints, per case:
//   profile error   median |auto - reference| in dB over the bins from 200 Hz to 8 kHz
//   attenuation     noise removed on the pauses (input over output power), reference / auto
//   SI-SDR gain     scale-invariant SDR improvement on the voiced parts, reference / auto
//   find            what finding and joining the passages took, in % of the render's time
//                   (CPU time, the shorter of a few runs each)
// Then the same over many shorter takes in the breathing noises (other voices and noise
// seeds): how many were refused, and the mean and worst differences; and whether what must
// be refused (music, speech without pauses) still is.
// Usage: qv3_learn_auto_bench [--seconds S] [--snr DB ...] [--takes N] [--take-seconds S] [--no-table]
// (QV3_BENCH_TIMES=1 also prints the milliseconds behind the last column, QV3_BENCH_TAKES=1
// every take's differences.)
#include "LearnAutoMeasures.h"
#include "signals/DemoMaterial.h"
#include "analysis/Measurements.h"
#include "render/ParameterSettings.h"
#include "analysis/QuietPassages.h"
#include "render/Render.h"
#include "signals/LegatoTones.h"
#include "signals/MusicSignals.h"
#include "signals/NoiseSignals.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

using namespace qv3cli;
using namespace learnautobench;

namespace
{
constexpr int blockSize = 512;
constexpr float noiseRmsDb = -40.0f; // well above the threshold of hearing the profile is bounded by

// The demo's voice from the first sample, with pauses of 0.2 to 1.5 s between words (a
// pause of at most maxPause when that is given: speech without pauses).
DemoSettings pausedVoice (double seconds, unsigned seed = DemoSettings {}.seed, double maxPause = 1.5)
{
    DemoSettings s;
    s.seed = seed;
    s.seconds = seconds;
    s.leadInSeconds = 0.0;
    s.firstWordSeconds = 0.0;
    s.pauseMinSeconds = std::min (0.2, maxPause);
    s.pauseMaxSeconds = maxPause;
    return s;
}

struct Voice
{
    juce::AudioBuffer<float> audio; // mono
    std::vector<juce::Range<int>> words, pauses;
    double power = 0.0; // over the words
};

struct Learned
{
    std::vector<float> profile;
    juce::AudioBuffer<float> output;
    double renderSeconds = 0.0;
};

// A fresh processor learns from the material, then renders the mix with noise reduction at
// amount 1, as 'qv3 render --set nrEnabled=1 tarvishAmount=1' does.
Learned learnAndRender (const juce::AudioBuffer<float>& material, const juce::AudioBuffer<float>& mix)
{
    ProcessorInstance instance;
    auto& p = *instance;
    prepareProcessor (p, 1, rate, blockSize);
    applyParameterSettings (p.parameters, { { "nrEnabled", "1" }, { "tarvishAmount", "1" } });
    juce::StringArray warnings;
    const auto st = learnNoiseProfile (p, material.getNumSamples(), bufferReader (material), blockSize, warnings);
    if (! st.ok())
    {
        std::fprintf (stderr, "learning failed: %s\n", st.message.toRawUTF8());
        std::exit (1);
    }
    p.prepareToPlay (rate, blockSize);
    Learned l;
    l.profile = p.leftEngine.noiseProfile();
    // The shorter of two runs: the machine is shared, and other work only ever adds time.
    l.renderSeconds = 1.0e9;
    for (int run = 0; run < 2; ++run)
    {
        p.prepareToPlay (rate, blockSize);
        const double start = cpuSeconds();
        l.output = renderBuffer (p, mix, blockSize);
        l.renderSeconds = std::min (l.renderSeconds, cpuSeconds() - start);
    }
    return l;
}

Voice makeVoice (double seconds, unsigned seed, double maxPause = 1.5)
{
    auto m = generateDemoMaterial (pausedVoice (seconds, seed, maxPause));
    Voice v;
    v.audio.setSize (1, m.voice.getNumSamples());
    v.audio.copyFrom (0, 0, m.voice, 0, 0, v.audio.getNumSamples());
    v.words = m.voicedRegions;
    v.pauses = pausesBetween (v.words, v.audio.getNumSamples());
    v.power = meanPower (v.audio, v.words);
    return v;
}

// A noise of the table: numSamples of it from a seed, at noiseRmsDb.
struct BenchNoise
{
    const char* name;
    bool breathing;
    std::function<juce::AudioBuffer<float> (int numSamples, unsigned seed)> make;
};

BenchNoise steadyNoise (NoiseKind kind)
{
    return { noiseKindName (kind), false, [kind] (int n, unsigned seed) { return generateNoise (kind, 1, n, rate, noiseRmsDb, seed); } };
}

BenchNoise generatedNoise (signals::NoiseKind kind, const char* name)
{
    return { name, true, [kind] (int n, unsigned seed)
             {
                 const auto x = signals::makeNoise (kind, n, rate, seed);
                 juce::AudioBuffer<float> b (1, n);
                 juce::FloatVectorOperations::copyWithMultiply (b.getWritePointer (0), x.data(),
                                                                juce::Decibels::decibelsToGain (noiseRmsDb), n);
                 return b;
             } };
}

// A breathing noise's level at one stretch says little about its level over a file: for them
// the reference learns from the very noise of the mix, 8.5 s of it in pieces spread evenly
// over the file, joined as the learning material is.
juce::AudioBuffer<float> spreadOver (const juce::AudioBuffer<float>& noise)
{
    const int pieces = 17, length = (int) (0.5 * rate);
    std::vector<Passage> passages;
    for (int i = 0; i < pieces; ++i)
    {
        const auto start = (juce::int64) ((double) (noise.getNumSamples() - length) * i / (pieces - 1));
        passages.push_back ({ start, start + length });
    }
    return joinPassages (passages, 1, bufferReader (noise));
}

// The voice's power over its words snrDb above the noise's; the clean voice at that gain.
juce::AudioBuffer<float> mixAt (const Voice& voice, const juce::AudioBuffer<float>& noise, double snrDb,
                                juce::AudioBuffer<float>& cleanVoice)
{
    const double noisePower = meanPower (noise, juce::Range<int> (0, noise.getNumSamples()));
    const auto gain = (float) std::sqrt (noisePower / voice.power * std::pow (10.0, snrDb / 10.0));
    cleanVoice.makeCopyOf (voice.audio);
    cleanVoice.applyGain (gain);
    juce::AudioBuffer<float> mix;
    mix.makeCopyOf (cleanVoice);
    mix.addFrom (0, 0, noise, 0, 0, mix.getNumSamples());
    return mix;
}

struct Outcome
{
    bool learned = false;
    juce::String failure, learnedFrom;
    double profileError = 0.0, attRef = 0.0, attAuto = 0.0, sdrRef = 0.0, sdrAuto = 0.0, findShare = 0.0;
    double findMs = 0.0, renderMs = 0.0;
};

// One take: the reference learns from noiseAlone, --learn-auto from the mix itself.
Outcome evaluate (const Voice& voice, const juce::AudioBuffer<float>& noise, const juce::AudioBuffer<float>& noiseAlone,
                  double snr, int findRuns)
{
    juce::AudioBuffer<float> cleanVoice;
    const auto mix = mixAt (voice, noise, snr, cleanVoice);
    Outcome o;

    LearningMaterial material;
    Status st;
    double findSeconds = 1.0e9;
    for (int run = 0; run < findRuns; ++run)
    {
        const double findStart = cpuSeconds();
        st = findLearningMaterial (mix.getNumSamples(), rate, 1, bufferReader (mix), material);
        findSeconds = std::min (findSeconds, cpuSeconds() - findStart);
    }
    if (! st.ok())
    {
        o.failure = st.message;
        return o;
    }
    const auto reference = learnAndRender (noiseAlone, mix);
    const auto automatic = learnAndRender (material.audio, mix);

    o.learned = true;
    o.learnedFrom = describePassages (material.passages, rate).upToFirstOccurrenceOf (" between", false, false);
    const double before = meanPower (mix, voice.pauses);
    o.attRef = powerRatioDb (before, meanPower (reference.output, voice.pauses));
    o.attAuto = powerRatioDb (before, meanPower (automatic.output, voice.pauses));
    const double sdrIn = siSdrDb (mix, cleanVoice, voice.words);
    o.sdrRef = siSdrDb (reference.output, cleanVoice, voice.words) - sdrIn;
    o.sdrAuto = siSdrDb (automatic.output, cleanVoice, voice.words) - sdrIn;
    o.profileError = profileErrorDb (automatic.profile, reference.profile);
    o.findShare = 100.0 * findSeconds / automatic.renderSeconds;
    o.findMs = 1000.0 * findSeconds;
    o.renderMs = 1000.0 * automatic.renderSeconds;
    return o;
}

// Whether --learn-auto refuses a file, and why.
juce::String refusal (const juce::AudioBuffer<float>& audio)
{
    LearningMaterial material;
    const auto st = findLearningMaterial (audio.getNumSamples(), rate, 1, bufferReader (audio), material);
    if (st.ok())
        return "LEARNED from " + describePassages (material.passages, rate);
    return "refused: " + st.message.fromFirstOccurrenceOf ("from: ", false, false).upToFirstOccurrenceOf (";", false, false);
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0, takeSeconds = 30.0;
    int takes = 4;
    bool table = true;
    std::vector<double> snrs { 0.0, 5.0, 10.0, 20.0 };
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--take-seconds") == 0 && i + 1 < argc)
            takeSeconds = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--no-table") == 0)
            table = false;
        else if (std::strcmp (argv[i], "--takes") == 0 && i + 1 < argc)
            takes = std::atoi (argv[++i]);
        else if (std::strcmp (argv[i], "--snr") == 0)
        {
            snrs.clear();
            while (i + 1 < argc && argv[i + 1][0] != '-')
                snrs.push_back (std::atof (argv[++i]));
        }
    }

    const juce::ScopedJuceInitialiser_GUI juce; // the processor's parameter notifications
    const std::vector<BenchNoise> noises { steadyNoise (NoiseKind::white),
                                          steadyNoise (NoiseKind::pink),
                                          steadyNoise (NoiseKind::humAndHiss),
                                          steadyNoise (NoiseKind::fan),
                                          generatedNoise (signals::NoiseKind::fanSwell, "fan swell"),
                                          generatedNoise (signals::NoiseKind::traffic, "traffic"),
                                          generatedNoise (signals::NoiseKind::airConditioning, "air cond") };
    const size_t firstBreathing = 4;

    // The transform plan for the analysis is made once per process (the render's own plans
    // were made by the processor); that one-off cost is shown apart from the per-file figure.
    {
        const double start = cpuSeconds();
        BandLevelAnalyser warmUp (rate);
        std::printf ("one-off, first analyser of the process: %.1f ms\n", 1000.0 * (cpuSeconds() - start));
    }
    std::printf ("%.0f s at %.0f Hz, voice with pauses of 0.2-1.5 s and no lead-in, noise at %.0f dBFS, noise amount 1\n",
                 seconds, rate, (double) noiseRmsDb);
    std::printf ("%-9s %5s  %-18s %8s  %-20s  %-20s  %6s\n", "noise", "SNR", "learned from", "profile", "attenuation dB",
                 "SI-SDR gain dB", "find");
    std::printf ("%-9s %5s  %-18s %8s  %-20s  %-20s  %6s\n", "", "dB", "", "err dB", "ref / auto (diff)",
                 "ref / auto (diff)", "% rend");

    const auto voice = makeVoice (seconds, DemoSettings {}.seed);
    for (const auto& noiseKind : noises)
    {
        if (! table)
            break;
        const auto noise = noiseKind.make (voice.audio.getNumSamples(), 11);
        const auto noiseAlone = noiseKind.breathing ? spreadOver (noise) : noiseKind.make ((int) (8.0 * rate), 12);
        for (double snr : snrs)
        {
            const auto o = evaluate (voice, noise, noiseAlone, snr, 3);
            if (! o.learned)
                std::printf ("%-9s %5.0f  failed: %s\n", noiseKind.name, snr, o.failure.toRawUTF8());
            else
                std::printf ("%-9s %5.0f  %-18s %8.2f  %5.2f / %5.2f (%+5.2f)  %5.2f / %5.2f (%+5.2f)  %5.2f\n", noiseKind.name,
                             snr, o.learnedFrom.toRawUTF8(), o.profileError, o.attRef, o.attAuto, o.attAuto - o.attRef,
                             o.sdrRef, o.sdrAuto, o.sdrAuto - o.sdrRef, o.findShare);
            if (o.learned && std::getenv ("QV3_BENCH_TIMES") != nullptr)
                std::printf ("    find %.1f ms, render %.1f ms\n", o.findMs, o.renderMs);
            std::fflush (stdout);
        }
    }

    // Many takes in the breathing noises: other voices, other stretches of the noise.
    if (takes > 0)
    {
        std::printf ("\n%d voices x %d SNRs of %.0f s in each breathing noise (auto - reference, dB)\n", takes,
                     (int) snrs.size(), takeSeconds);
        std::printf ("%-9s %8s  %-22s  %-22s\n", "noise", "refused", "attenuation mean/worst", "SI-SDR gain mean/worst");
        for (size_t n = firstBreathing; n < noises.size(); ++n)
        {
            int refused = 0, count = 0;
            double attSum = 0.0, attWorst = 0.0, sdrSum = 0.0, sdrWorst = 0.0;
            juce::StringArray reasons;
            for (int t = 0; t < takes; ++t)
            {
                const auto v = makeVoice (takeSeconds, 1000u + (unsigned) t);
                const auto noise = noises[n].make (v.audio.getNumSamples(), 100u + (unsigned) t);
                const auto noiseAlone = spreadOver (noise);
                for (double snr : snrs)
                {
                    const auto o = evaluate (v, noise, noiseAlone, snr, 1);
                    ++count;
                    if (! o.learned)
                    {
                        ++refused;
                        reasons.add ("voice " + juce::String (t) + " at " + juce::String (snr, 0)
                                     + " dB: " + o.failure.upToFirstOccurrenceOf (";", false, false));
                        continue;
                    }
                    const double att = o.attAuto - o.attRef, sdr = o.sdrAuto - o.sdrRef;
                    if (std::getenv ("QV3_BENCH_TAKES") != nullptr)
                        std::printf ("    voice %d at %2.0f dB: attenuation %+5.2f, SI-SDR gain %+5.2f\n", t, snr, att, sdr);
                    attSum += att;
                    sdrSum += sdr;
                    attWorst = std::abs (att) > std::abs (attWorst) ? att : attWorst;
                    sdrWorst = std::abs (sdr) > std::abs (sdrWorst) ? sdr : sdrWorst;
                }
            }
            const int learned = juce::jmax (1, count - refused);
            std::printf ("%-9s %3d of %-2d  %+6.2f / %+6.2f         %+6.2f / %+6.2f\n", noises[n].name, refused, count,
                         attSum / learned, attWorst, sdrSum / learned, sdrWorst);
            for (const auto& r : reasons)
                std::printf ("    %s\n", r.toRawUTF8());
            std::fflush (stdout);
        }
    }

    // What should be refused: speech without pauses, and music (the tests' legato tones, and
    // held chords).
    std::printf ("\nwithout pauses (%.0f s each)\n", takeSeconds);
    {
        const auto tones = signals::makeLegatoTones (takeSeconds, rate, 10);
        juce::AudioBuffer<float> audio (1, (int) tones.size());
        juce::FloatVectorOperations::copy (audio.getWritePointer (0), tones.data(), (int) tones.size());
        std::printf ("  music-like test sound (legato tones): %s\n", refusal (audio).toRawUTF8());
    }
    for (bool drums : { true, false })
    {
        signals::MusicSettings m;
        m.seconds = takeSeconds;
        m.drums = drums;
        const auto music = signals::makeMusic (m);
        juce::AudioBuffer<float> audio (1, (int) music.size());
        juce::FloatVectorOperations::copy (audio.getWritePointer (0), music.data(), (int) music.size());
        const auto noise = noises[0].make (audio.getNumSamples(), 21);
        audio.addFrom (0, 0, noise, 0, 0, audio.getNumSamples(), 0.1f); // a faint floor under the music
        std::printf ("  music, held chords with vibrato%s: %s\n", drums ? " and drums" : ", no drums",
                     refusal (audio).toRawUTF8());
    }
    for (size_t n : { (size_t) 0, firstBreathing })
    {
        // Cut where the last word ends: the voice leaves its last 0.6 s silent.
        const auto v = makeVoice (takeSeconds, 7, 0.05);
        juce::AudioBuffer<float> clean;
        const auto noise = noises[n].make (v.audio.getNumSamples(), 22);
        const auto mix = mixAt (v, noise, 10.0, clean);
        juce::AudioBuffer<float> cut (1, v.words.back().getEnd());
        cut.copyFrom (0, 0, mix, 0, 0, cut.getNumSamples());
        std::printf ("  speech without pauses over %s at 10 dB SNR: %s\n", noises[n].name, refusal (cut).toRawUTF8());
    }
    return 0;
}
