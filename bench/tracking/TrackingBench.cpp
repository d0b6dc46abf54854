// Noise tracking against the static profile and against libspeexdsp's adaptive preprocessor:
// the tables of docs/noise-tracking.md. Speech is the demo's voice from the first sample, with
// pauses of 0.2 to 1.5 s; noises from signals::makeNoise; 48 kHz mono, noise amount 1.
//
//   qv3_tracking_bench [--seconds S] [--guard] [--quick]
//
// Attenuation: input over output power above 100 Hz in the pauses (less 30 ms either side); SI-SDR
// improvement: on the words, output minus input, against the clean voice. "learned" is the
// static profile learned from 10 s of the same noise alone (another stretch of it).
#include "SpeexReference.h"
#include "TrackingMeasures.h"

#include "signals/DemoMaterial.h"
#include "render/ParameterSettings.h"
#include "render/Render.h"
#include "signals/MusicSignals.h"
#include "signals/NoiseSignals.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace trackingbench;
using signals::NoiseKind;

namespace
{
constexpr int blockSize = 512;
// Set from the command line before the tables run and read by every render, so one run has the
// guard either on or off throughout.
bool guardOn = false;
bool quick = false; // 5 dB SNR only, without steady white and fan, no steps

// Copies channel 0 alone; the bench works in mono.
std::vector<float> toVector (const juce::AudioBuffer<float>& b)
{
    return { b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples() };
}

juce::AudioBuffer<float> toBuffer (const std::vector<float>& x)
{
    juce::AudioBuffer<float> b (1, (int) x.size());
    b.copyFrom (0, 0, x.data(), (int) x.size());
    return b;
}

// What a render leaves behind: the samples, the tracker's estimate as it stood after the last
// block, and the profile held by the engine. The two spectra are compared with each other in the
// first table.
struct Render
{
    std::vector<float> out, estimate, profile;
};

// A fresh processor, as 'qv3 render --set nrEnabled=1 [noiseTracking=1] [--learn NOISE]'.
using Method = NoiseTracker::Method;

// Each call makes its own processor, so neither a learned profile nor a tracked estimate leaks
// into the next. Without learnFrom the learning step is skipped. The order is method, preparation,
// parameters, learning and then the take.
Render render (const std::vector<float>& input, const std::vector<float>* learnFrom, bool tracking,
               Method method = Method::minimumControlled)
{
    qv3cli::ProcessorInstance instance;
    auto& p = *instance;
    p.leftEngine.setTrackingMethod (method);
    qv3cli::prepareProcessor (p, 1, rate, blockSize);
    qv3cli::applyParameterSettings (p.parameters, { { "nrEnabled", "1" }, { "tarvishAmount", "1" },
                                                    { "noiseTracking", tracking ? "1" : "0" },
                                                    { "artifactGuard", guardOn ? "1" : "0" } });
    if (learnFrom != nullptr)
    {
        const auto material = toBuffer (*learnFrom);
        juce::StringArray warnings;
        // Stops the whole bench: a row rendered without its profile would look like a valid
        // result.
        if (! qv3cli::learnNoiseProfile (p, material.getNumSamples(), qv3cli::bufferReader (material), blockSize, warnings).ok())
        {
            std::fprintf (stderr, "learning failed\n");
            std::exit (1);
        }
        // Prepares once more after learning, so that the take begins as a new playback and not as
        // a continuation of the learning material.
        p.prepareToPlay (rate, blockSize);
    }
    Render r;
    r.out = toVector (qv3cli::renderBuffer (p, toBuffer (input), blockSize));
    // The pointer leads into the engine, which goes away with the instance at the end of this
    // function, so the bins are copied out here.
    const float* e = p.leftEngine.tracker().estimate();
    r.estimate.assign (e, e + SpectralEngine::numBins);
    r.profile = p.leftEngine.noiseProfile();
    return r;
}

// The clean voice with the sample ranges of its words and of the pauses between them. Attenuation
// is read in the pauses and SI-SDR on the words.
struct Speech
{
    std::vector<float> voice;
    Stretches words, pauses;
};

Speech speech (double seconds)
{
    qv3cli::DemoSettings s;
    s.seconds = seconds;
    s.leadInSeconds = 0.0;
    // With speech from the first sample, the tracker gets no stretch of pure noise to start from.
    s.firstWordSeconds = 0.0;
    s.pauseMinSeconds = 0.2;
    s.pauseMaxSeconds = 1.5;
    const auto m = qv3cli::generateDemoMaterial (s);
    Speech sp;
    sp.voice = toVector (m.voice);
    const int margin = (int) (0.03 * rate);
    int from = 0;
    for (const auto& w : m.voicedRegions)
    {
        sp.words.push_back ({ w.getStart(), w.getEnd() });
        // The margin is 1440 samples, so a gap must exceed 2880 samples to count. The shortest
        // pause asked for, 0.2 s or 9600 samples, keeps 6720 of them.
        if (w.getStart() - margin > from + margin)
            sp.pauses.push_back ({ from + margin, w.getStart() - margin });
        from = w.getEnd();
    }
    const int n = (int) sp.voice.size();
    // The stretch after the last word has no following word to close it, so it is added here by
    // the same rule.
    if (n - margin > from + margin)
        sp.pauses.push_back ({ from + margin, n - margin });
    return sp;
}

// Noise at the level that gives `snrDb` against the voice on its words.
std::vector<float> noiseFor (NoiseKind kind, int n, double voicePower, double snrDb, unsigned seed)
{
    auto x = signals::makeNoise (kind, n, rate, seed);
    // voicePower is a mean square, so the root turns the wanted noise power into a gain for noise
    // of unit power. At 5 dB the power is divided by 3.16, and the gain is 0.56 times the voice's
    // RMS.
    const auto g = (float) std::sqrt (voicePower / std::pow (10.0, snrDb / 10.0));
    for (auto& v : x)
        v *= g;
    return x;
}

// The result has the length of a, and b must be at least as long.
std::vector<float> sum (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> s (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        s[i] = a[i] + b[i];
    return s;
}

// Scoring the untreated mix on the same words and subtracting it leaves what the processing itself
// adds. A negative result means that the voice came out worse than it went in.
double sdrGain (const std::vector<float>& out, const std::vector<float>& mix, const Speech& sp, const Stretches& words)
{
    return siSdrDb (out, sp.voice, words) - siSdrDb (mix, sp.voice, words);
}

// Nothing learned, and learned with tracking, against the static profile.
void adaptiveTables (double seconds)
{
    const auto sp = speech (seconds);
    const int n = (int) sp.voice.size();
    // The first 3 s are left out for every method, so the start of a tracker that has learned
    // nothing does not weigh on its figures.
    const int from = (int) (3.0 * rate);
    const auto pauses = within (sp.pauses, from, n), words = within (sp.words, from, n);
    // Taken over all the words, including those before 3 s, and without the pauses, which would
    // lower the power and with it the noise.
    const double voicePower = meanPower (sp.voice, sp.words);

    std::printf ("\nNothing learned (from 3 s on) and learned + tracking, against the static profile; artifact guard %s\n",
                 guardOn ? "on" : "off");
    std::printf ("attenuation in the pauses dB / SI-SDR improvement on the words dB\n");
    std::printf ("| noise | SNR | static profile | tracking, nothing learned | diff | SPP-MMSE, nothing learned | speexdsp | learned + tracking | diff | settled scale vs learned |\n");
    std::printf ("|---|---|---|---|---|---|---|---|---|---|\n");
    for (auto kind : { NoiseKind::white, NoiseKind::pink, NoiseKind::fan, NoiseKind::fanSwell, NoiseKind::traffic,
                       NoiseKind::airConditioning })
        for (double snr : { 0.0, 5.0, 10.0 })
        {
            // With quick set, 4 of the 18 rows remain: pink, swelling fan, traffic and air
            // conditioning at 5 dB.
            if (quick && (snr != 5.0 || kind == NoiseKind::white || kind == NoiseKind::fan))
                continue;
            const auto noise = noiseFor (kind, n, voicePower, snr, 11);
            // The same kind and level but another seed, so the profile has to fit the noise in
            // general and not the very samples of the mix.
            const auto learnNoise = noiseFor (kind, (int) (10.0 * rate), voicePower, snr, 12);
            const auto mix = sum (sp.voice, noise);
            const auto fixed = render (mix, &learnNoise, false);
            const auto fresh = render (mix, nullptr, true);
            const auto seeded = render (mix, &learnNoise, true);
            const auto speex = speexDenoise (mix, (int) rate);
            const auto spp = render (mix, nullptr, true, Method::speechPresenceMmse);
            // The settled estimate on the noise alone, against the profile learned from it.
            const auto alone = render (learnNoise, nullptr, true);
            // Both spectra come from the same 10 s of noise, one by tracking and one by learning,
            // so the median shows a difference in scale and not in material.
            const double scale = medianRatioDb (alone.estimate.data(), fixed.profile.data(), SpectralEngine::numBins);

            auto cell = [&] (const std::vector<float>& out, char* text) {
                std::snprintf (text, 64, "%.1f / %.2f", attenuationDb (mix, out, pauses), sdrGain (out, mix, sp, words));
            };
            // The letters do not follow the printed order: the row shows a, b, e, c and d, with
            // the differences in between. Each holds up to 64 characters, the limit that cell
            // passes to snprintf.
            char a[64], b[64], c[64], d[64], e[64];
            cell (spp.out, e);
            cell (fixed.out, a);
            cell (fresh.out, b);
            cell (speex, c);
            cell (seeded.out, d);
            // The static profile is the reference of both difference columns, so its figures are
            // worked out once.
            const double attStatic = attenuationDb (mix, fixed.out, pauses), sdrStatic = sdrGain (fixed.out, mix, sp, words);
            std::printf ("| %s | %.0f | %s | %s | %+.1f / %+.2f | %s | %s | %s | %+.1f / %+.2f | %+.2f dB |\n",
                         signals::nameOf (kind), snr, a, b, attenuationDb (mix, fresh.out, pauses) - attStatic,
                         sdrGain (fresh.out, mix, sp, words) - sdrStatic, e, c, d,
                         attenuationDb (mix, seeded.out, pauses) - attStatic, sdrGain (seeded.out, mix, sp, words) - sdrStatic,
                         scale);
            std::fflush (stdout);
        }
}

// Learned on the noise before a step of +-10 dB at 10 s; how soon the attenuation in the
// pauses is back to its steady value (the last 6 s of the file).
void stepTable()
{
    // Leaves 16 s after the step: room for the search for recovery and then the last 6 s as the
    // steady value.
    const double seconds = 26.0, stepAt = 10.0;
    const auto sp = speech (seconds);
    const int n = (int) sp.voice.size();
    const double voicePower = meanPower (sp.voice, sp.words);
    std::printf ("\nNoise steps at 10 s (5 dB SNR before it), learned before the step; attenuation in the pauses, dB\n");
    std::printf ("| noise | step | static: before / 3-6 s after / steady | tracking: before / 3-6 s after / steady | back within 1.5 dB after |\n");
    std::printf ("|---|---|---|---|---|\n");
    for (auto kind : { NoiseKind::white, NoiseKind::pink, NoiseKind::fan })
        for (double step : { 10.0, -10.0 })
        {
            // Not const, because the step is applied to it in place. The learning noise below
            // stays at the level before the step, so the static profile no longer fits afterwards.
            auto noise = noiseFor (kind, n, voicePower, 5.0, 21);
            const auto learnNoise = noiseFor (kind, (int) (10.0 * rate), voicePower, 5.0, 22);
            // An amplitude factor: 3.16 for +10 dB and 0.316 for -10 dB. The SNR of 5 dB thus
            // becomes -5 or 15 dB after the step.
            const auto g = (float) std::pow (10.0, step / 20.0);
            for (int i = (int) (stepAt * rate); i < n; ++i)
                noise[(size_t) i] *= g;
            const auto mix = sum (sp.voice, noise);
            const int s = (int) (stepAt * rate);
            // a and b are seconds from the step, negative before it. Thus -6 to 0 covers 4 s to 10
            // s of the file, clear of the start.
            auto att = [&] (const std::vector<float>& out, double a, double b) {
                return attenuationDb (mix, out, within (sp.pauses, s + (int) (a * rate), s + (int) (b * rate)));
            };
            char cells[2][96];
            double recovery = 0.0;
            int column = 0;
            // Static first and tracking second, which fixes the column that each cell lands in.
            for (bool tracking : { false, true })
            {
                const auto r = render (mix, &learnNoise, tracking);
                // With these lengths it covers 10 s to 16 s after the step, or 20 s to 26 s of the
                // file.
                const double steady = att (r.out, seconds - stepAt - 6.0, seconds - stepAt);
                std::snprintf (cells[column++], 96, "%.1f / %.1f / %.1f", att (r.out, -6.0, 0.0), att (r.out, 3.0, 6.0), steady);
                if (tracking)
                {
                    // The first time from which every 1.5 s of pauses stays within 1.5 dB.
                    recovery = 0.0;
                    // Each window that is off moves the recovery to just after its start, so the
                    // last one decides: if that starts at 2.0 s, the result is 2.25 s. The last
                    // window starts at 8.25 s and ends at 9.75 s, before the steady stretch. A
                    // result of 8.50 s therefore means that it was still off at the end of the
                    // search.
                    for (double t = 0.0; t < seconds - stepAt - 7.5; t += 0.25)
                        if (std::abs (att (r.out, t, t + 1.5) - steady) > 1.5)
                            recovery = t + 0.25;
                }
            }
            std::printf ("| %s | %+.0f dB | %s | %s | %.2f s |\n", signals::nameOf (kind), step, cells[0], cells[1], recovery);
            std::fflush (stdout);
        }
}

// Music with held chords, and a tone held for 10 s, over light noise.
void programmeTable()
{
    std::printf ("\nThe programme stays: over white noise 30 dB below it\n");
    std::printf ("| material | measure | method | static profile | learned + tracking | tracking, nothing learned |\n");
    std::printf ("|---|---|---|---|---|---|\n");
    // Pairs each tracking method with the name printed for it. The static column does not track,
    // so it is worked out once and repeated on the three rows.
    const std::pair<Method, const char*> methods[] { { Method::minimumControlled, "ours" },
                                                     { Method::minimumControlledWithoutAllowance, "ours without the allowance" },
                                                     { Method::speechPresenceMmse, "SPP-MMSE" } };
    signals::MusicSettings ms;
    ms.seconds = 20.0;
    // Partials that stand still for 4 s resemble steady noise, and a tracker may take them into
    // its estimate and remove them.
    ms.chordSeconds = 4.0;
    const auto music = signals::makeMusic (ms);
    const int n = (int) music.size();
    // One stretch over the whole piece, since music has no words to pick out.
    const double musicPower = meanPower (music, { { 0, n } });
    const auto noise = noiseFor (NoiseKind::white, n, musicPower, 30.0, 31);
    const auto learnNoise = noiseFor (NoiseKind::white, (int) (10.0 * rate), musicPower, 30.0, 32);
    const auto mix = sum (music, noise);
    // Leaves out the first 2 s, in the static render as well, so that all the figures cover the
    // same samples.
    const Stretches all { { (int) (2.0 * rate), n } };
    const double sdrStatic = siSdrDb (render (mix, &learnNoise, false).out, music, all);
    for (auto [method, name] : methods)
    {
        const double seeded = siSdrDb (render (mix, &learnNoise, true, method).out, music, all);
        const double fresh = siSdrDb (render (mix, nullptr, true, method).out, music, all);
        std::printf ("| music, chords held 4 s | SI-SDR against the clean music, dB | %s | %.2f | %.2f (%+.2f) | %.2f (%+.2f) |\n",
                     name, sdrStatic, seeded, seeded - sdrStatic, fresh, fresh - sdrStatic);
        std::fflush (stdout);
    }

    // A 1 kHz tone at -20 dBFS from 1 s to 11 s; its level in the last second against the input.
    const int m = (int) (12.0 * rate);
    // The second before the tone and the one after it hold noise alone.
    std::vector<float> tone ((size_t) m, 0.0f);
    // An amplitude of 0.1414 gives a mean square of 0.01, which is -20 dB. The same 0.01 is passed
    // to noiseFor as the programme's power.
    for (int k = (int) rate; k < (int) (11.0 * rate); ++k)
        tone[(size_t) k] = 0.1414f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * k / rate);
    const auto toneNoise = noiseFor (NoiseKind::white, m, 0.01, 30.0, 33);
    const auto toneMix = sum (tone, toneNoise);
    const auto toneLearn = noiseFor (NoiseKind::white, (int) (10.0 * rate), 0.01, 30.0, 34);
    // Ends 4096 samples before the tone does, so that its end does not reach into the measurement.
    const Stretch last { (int) (10.0 * rate), (int) (11.0 * rate) - 4096 };
    // Positive when the tone has become weaker. Only 950 to 1050 Hz is compared, so noise removed
    // in the rest of the spectrum does not count as loss.
    auto loss = [&] (bool learn, bool tracking, Method method) {
        const auto out = render (toneMix, learn ? &toneLearn : nullptr, tracking, method).out;
        return 10.0 * std::log10 (bandPower (toneMix, last, 950.0, 1050.0) / bandPower (out, last, 950.0, 1050.0));
    };
    const double lossStatic = loss (true, false, Method::minimumControlled);
    for (auto [method, name] : methods)
        std::printf ("| 1 kHz tone held 10 s | loss in its 10th second, dB | %s | %.2f | %.2f | %.2f |\n", name, lossStatic,
                     loss (true, true, method), loss (false, true, method));
}
} // namespace

int main (int argc, char** argv)
{
    // Has to exist before the first processor and outlive the last one, so it stands at the top of
    // main.
    juce::ScopedJuceInitialiser_GUI init;
    double seconds = 30.0;
    for (int i = 1; i < argc; ++i)
    {
        // A final --seconds without a value fails this test, matches no other option and ends in
        // the usage message.
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--guard") == 0)
            guardOn = true;
        else if (std::strcmp (argv[i], "--quick") == 0)
            quick = true;
        else
        {
            std::fprintf (stderr, "usage: %s [--seconds S] [--guard] [--quick]\n", argv[0]);
            return 2;
        }
    }
    // Only this table follows --seconds. The other two have fixed lengths, because their measuring
    // times are tied to them.
    adaptiveTables (seconds);
    if (! quick)
        stepTable();
    programmeTable();
    return 0;
}
