// What resonance tracking removes, and what it leaves: the figures of
// docs/resonance-tracking.md. Speech (the demo voice) and music (held chords with vibrato,
// pad, bass and drums) through two or three peaking resonances, static and gliding, with
// light pink noise; the same takes without the resonances; and held chords alone. Every
// take is rendered through a fresh processor, RESONANCE at 100 %, range 200 Hz to 8 kHz,
// noise reduction off, once per detector.
//
//   qv3-resonance-tracking-bench [SECONDS]
//
// Excess: in the resonance bands (for each STFT frame, the bins where some resonance lifts
// by more than 1 dB at that moment), the energy of the take over that of the same take
// without resonances. Removed: the take's energy there over the output's. Signal removed:
// input over output energy from 200 Hz to 8 kHz, all frames (STFT 2048 Hann, hop 512).

#include "plugin/PluginProcessor.h"
#include "signals/DemoMaterial.h"
#include "signals/MusicSignals.h"
#include "signals/NoiseSignals.h"
#include "signals/ResonanceSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int latency = BrevaneAudioProcessor::latencySamples;
constexpr float noiseBelowDb = 35.0f; // the pink noise's RMS below the programme's

using Signal = std::vector<float>;

// Takes a ratio of energies, not amplitudes. The floor turns a ratio of zero into -300 dB instead
// of minus infinity.
double db (double ratio) { return 10.0 * std::log10 (std::max (ratio, 1e-30)); }

// Takes the value in the parameter's own units, such as 200 for a frequency in Hz, and maps it to
// the 0 to 1 scale that the host interface expects.
void setPlain (BrevaneAudioProcessor& p, const juce::ParameterID& id, float value)
{
    auto* param = p.parameters.getParameter (id.getParamID());
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// One way of running the stage. The flag goes through the resoTracking parameter, while the
// settings are put straight into the tracker, which lets the bench switch off single parts of the
// method.
struct Detector
{
    const char* name;
    bool tracking;
    ResonanceTracker::Settings settings;
};

// Builds a new processor for each call, so no tracking state passes from one take or detector to
// the next. The result has the length of the input and is aligned with it, which the
// frame-by-frame comparisons rely on.
Signal render (const Signal& input, const Detector& d)
{
    BrevaneAudioProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    // The bus layout has to be in place before prepareToPlay, since JUCE does not allow it to
    // change while the processor is prepared.
    p.setBusesLayout (layout);
    p.setNonRealtime (true);
    p.leftEngine.resonance().tracker().setSettings (d.settings);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
    setPlain (p, ParameterIDs::nrEnabled, 0);
    setPlain (p, ParameterIDs::resoEnabled, 1);
    setPlain (p, ParameterIDs::resoAmount, 1);
    setPlain (p, ParameterIDs::resoLowFreq, 200);
    setPlain (p, ParameterIDs::resoHighFreq, 8000);
    setPlain (p, ParameterIDs::resoTracking, d.tracking ? 1.0f : 0.0f);

    const int total = (int) input.size();
    Signal out ((size_t) (total + latency), 0.0f);
    juce::AudioBuffer<float> buffer (1, block);
    juce::MidiBuffer midi;
    // Runs past the end of the input by the latency, because the last input samples only come out
    // that much later. The final block may be shorter than 512.
    for (int pos = 0; pos < total + latency; pos += block)
    {
        const int n = std::min (block, total + latency - pos);
        // The last argument keeps the storage allocated for a full block, so a short final block
        // does not reallocate.
        buffer.setSize (1, n, false, false, true);
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, pos + i < total ? input[(size_t) (pos + i)] : 0.0f);
        p.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + pos);
    }
    // Drops the delay at the front, so that out[i] answers input[i] again.
    out.erase (out.begin(), out.begin() + latency);
    out.resize ((size_t) total);
    return out;
}

// Power spectra, frame by frame (2048 Hann, hop 512).
std::vector<std::vector<float>> powerFrames (const Signal& x)
{
    // The FFT order below must match n: 2 to the power 11 is 2048. JUCE's transform also needs a
    // work array of twice that length.
    constexpr int n = 2048, hop = 512;
    juce::dsp::FFT fft (11);
    std::vector<float> window ((size_t) n), frame ((size_t) (2 * n));
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) n);
    std::vector<std::vector<float>> frames;
    // Only whole frames count: a tail too short for 2048 samples is left out, and a shorter signal
    // gives no frames at all.
    for (int start = 0; start + n <= (int) x.size(); start += hop)
    {
        // The transform works in place and leaves its result in the array, so the second half has
        // to be cleared before each frame.
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < n; ++i)
            frame[(size_t) i] = x[(size_t) (start + i)] * window[(size_t) i];
        fft.performFrequencyOnlyForwardTransform (frame.data());
        std::vector<float> p ((size_t) (n / 2 + 1));
        // The transform gives magnitudes; squaring them makes the cells powers that can be summed.
        for (size_t k = 0; k < p.size(); ++k)
            p[k] = frame[k] * frame[k];
        frames.push_back (std::move (p));
    }
    return frames;
}

// Sum of power over the cells where `in` says so.
double energy (const std::vector<std::vector<float>>& frames, const std::function<bool (int, int)>& in)
{
    // Summed in double, since a take has more than a thousand bins in each of its many frames and
    // small cells would be lost in a float total.
    double e = 0.0;
    for (size_t t = 0; t < frames.size(); ++t)
        for (size_t k = 0; k < frames[t].size(); ++k)
            if (in ((int) t, (int) k))
                e += frames[t][k];
    return e;
}

// Whether some resonance lifts this cell by more than 1 dB. The centre is taken at the middle of
// the frame, so a gliding peak is followed: frame 0 is read at 1024 samples, about 21 ms. The
// constants 512, 1024 and 2048 must agree with powerFrames.
bool inBand (int frame, int bin, const std::vector<signals::Resonance>& rs)
{
    const double t = (frame * 512 + 1024) / rate, f = bin * rate / 2048.0;
    for (const auto& r : rs)
        if (signals::peakingResponseDb (f, signals::centreAt (r, t), r.gainDb, r.q, rate) > 1.0)
            return true;
    return false;
}

// The frame number is unused but keeps the signature that energy() calls. Bins are 23.4 Hz apart,
// so the range runs from bin 9 (211 Hz) to bin 341 (7992 Hz).
bool inRange (int, int bin)
{
    const double f = bin * rate / 2048.0;
    return f >= 200.0 && f <= 8000.0;
}

// The result has the length of a, and b must be at least as long.
Signal plus (const Signal& a, const Signal& b)
{
    Signal s (a);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] += b[i];
    return s;
}

double rms (const Signal& x)
{
    double p = 0.0;
    for (float v : x)
        p += (double) v * v;
    // Dividing by at least 1 makes the RMS of an empty signal 0 instead of an undefined value.
    return std::sqrt (p / std::max<size_t> (x.size(), 1));
}

Signal lightNoise (const Signal& programme, unsigned seed)
{
    auto n = signals::makeNoise (signals::NoiseKind::pink, (int) programme.size(), rate, seed);
    // 35 dB below is a factor of about 0.0178 on the programme's RMS. The scaling relies on noise
    // that has an RMS of 1 before it.
    const float g = (float) (rms (programme) * std::pow (10.0, -noiseBelowDb / 20.0));
    for (auto& v : n)
        v *= g;
    return n;
}

// Both versions carry the very same noise samples, so whatever separates them comes from the
// resonances alone.
struct Take
{
    std::string name;
    Signal clean;    // programme + noise
    Signal resonant; // programme through the resonances + the same noise
    std::vector<signals::Resonance> resonances;
};

const std::vector<signals::Resonance> setA {
    { 2400.0, 2400.0, 0.0, 15.0, 40.0 }, // static
    { 1800.0, 2200.0, 4.0, 14.0, 30.0 }, // gliding 400 Hz in 4 s, and back
    { 3600.0, 4200.0, 5.0, 16.0, 50.0 },
};
// Two static peaks and one that glides over 300 Hz, at other frequencies and widths than set A, so
// a result does not hang on one arrangement.
const std::vector<signals::Resonance> setB {
    { 3200.0, 3200.0, 0.0, 18.0, 60.0 },
    { 4700.0, 4700.0, 0.0, 12.0, 20.0 },
    { 2000.0, 2300.0, 6.0, 13.0, 25.0 },
};

struct Row
{
    double excess = 0, removed = 0, elsewhere = 0;
};

// All three signals must have the same length, so that cell (t, k) means the same moment and
// frequency in each. Every ratio then compares energies over identical cells.
Row measureResonances (const Take& take, const Signal& out)
{
    const auto clean = powerFrames (take.clean), in = powerFrames (take.resonant), o = powerFrames (out);
    const auto band = [&] (int t, int k) { return inBand (t, k, take.resonances); };
    // The split is made per frame: a bin that a gliding resonance has left counts as elsewhere
    // again until the peak returns.
    const auto rest = [&] (int t, int k) { return inRange (t, k) && ! inBand (t, k, take.resonances); };
    Row r;
    r.excess = db (energy (in, band) / energy (clean, band));
    // Positive when the output holds less energy than the input: 3 dB means that about half of it
    // is gone from the bands.
    r.removed = db (energy (in, band) / energy (o, band));
    r.elsewhere = db (energy (in, rest) / energy (o, rest));
    return r;
}

// For takes without resonances, where whatever is removed is programme or noise. 0 dB means that
// the energy in the range is unchanged.
double signalRemoved (const Signal& in, const Signal& out)
{
    return db (energy (powerFrames (in), inRange) / energy (powerFrames (out), inRange));
}
} // namespace

int main (int argc, char** argv)
{
    // atof gives 0 for text that is not a number, so such an argument ends in the usage message
    // too.
    const double seconds = argc > 1 ? std::atof (argv[1]) : 24.0;
    if (seconds < 6.0)
    {
        std::fprintf (stderr, "usage: %s [SECONDS >= 6]\n", argv[0]);
        return 2;
    }
    // Lives until main returns, so JUCE's message system outlasts every processor made in
    // render().
    juce::ScopedJuceInitialiser_GUI init;

    qv3cli::DemoSettings voiceSettings;
    voiceSettings.seconds = seconds;
    voiceSettings.leadInSeconds = 0.0;
    voiceSettings.resonanceGainDb = 0.0f; // the voice's own box resonance would count as one
    const auto demo = qv3cli::generateDemoMaterial (voiceSettings);
    const Signal voice (demo.voice.getReadPointer (0), demo.voice.getReadPointer (0) + demo.voice.getNumSamples());

    signals::MusicSettings musicSettings;
    musicSettings.sampleRate = rate;
    musicSettings.seconds = seconds;
    const Signal music = signals::makeMusic (musicSettings);

    signals::MusicSettings chordSettings = musicSettings;
    // Without drums and with chords held for 4 s, the partials stay put for long, which is the
    // material most easily taken for resonances.
    chordSettings.drums = false;
    chordSettings.chordSeconds = 4.0;
    chordSettings.seed = 7;
    const Signal chords = signals::makeMusic (chordSettings);

    std::vector<Take> takes;
    const auto add = [&] (const char* name, const Signal& programme, const std::vector<signals::Resonance>& rs, unsigned seed)
    {
        // The level comes from the programme before the resonances, and the noise is made once for
        // both versions. Deriving it from the resonant version would raise the noise with the
        // peaks and blur the excess.
        const auto noise = lightNoise (programme, seed);
        takes.push_back ({ name, plus (programme, noise), plus (signals::applyResonances (programme, rate, rs), noise), rs });
    };
    // The order matters: the table below takes its speech figure from takes[0] and its music
    // figure from takes[2].
    add ("speech, set A", voice, setA, 11);
    add ("speech, set B", voice, setB, 12);
    add ("music, set A", music, setA, 13);
    add ("music, set B", music, setB, 14);
    const Signal chordTake = plus (chords, lightNoise (chords, 15));

    ResonanceTracker::Settings tracking;
    // Each variant starts as a copy of the default settings and switches off one or both tests, so
    // the rows differ in nothing else.
    ResonanceTracker::Settings perBin = tracking;
    perBin.skirtTest = false;
    perBin.follow = false;
    ResonanceTracker::Settings noFollow = tracking;
    noFollow.follow = false;
    ResonanceTracker::Settings noSkirt = tracking;
    noSkirt.skirtTest = false;
    // The detector without tracking has to come first, because its held-chords figure is the
    // baseline that the later rows subtract.
    const Detector detectors[] {
        { "stage without tracking", false, tracking },
        { "tracking (skirt + following)", true, tracking },
        { "persistence per bin alone", true, perBin },
        { "skirt, no following", true, noFollow },
        { "following, no skirt test", true, noSkirt },
    };

    std::printf ("Resonance tracking, %.0f s takes at 48 kHz, RESONANCE 100 %%, 200 Hz-8 kHz, noise reduction off\n\n", seconds);
    std::printf ("Excess in the resonance bands (dB): ");
    // The excess is a property of the takes and not of a detector, so it is worked out once,
    // before any rendering.
    for (const auto& t : takes)
    {
        const auto clean = powerFrames (t.clean), in = powerFrames (t.resonant);
        const auto band = [&] (int f, int k) { return inBand (f, k, t.resonances); };
        std::printf ("%s %.1f%s", t.name.c_str(), db (energy (in, band) / energy (clean, band)), &t == &takes.back() ? "\n\n" : ", ");
    }

    std::printf ("| detector | excess removed, mean (per take) | removed elsewhere 200 Hz-8 kHz, mean | speech without resonances | music without resonances | held chords | held chords beyond the stage |\n");
    std::printf ("|---|---|---|---|---|---|---|\n");
    double chordsBaseline = 0.0;
    for (const auto& d : detectors)
    {
        double sum = 0.0, elsewhere = 0.0;
        std::string perTake;
        for (const auto& t : takes)
        {
            const auto r = measureResonances (t, render (t.resonant, d));
            sum += r.removed;
            elsewhere += r.elsewhere;
            char s[32];
            std::snprintf (s, sizeof s, "%s%.1f", perTake.empty() ? "" : " / ", r.removed);
            perTake += s;
        }
        // These takes hold no added resonance, so a lower figure is better here, unlike in the
        // first column.
        const double speech = signalRemoved (takes[0].clean, render (takes[0].clean, d));
        const double musicClean = signalRemoved (takes[2].clean, render (takes[2].clean, d));
        const double held = signalRemoved (chordTake, render (chordTake, d));
        // Set on the first row, which therefore prints +0.00 in the last column.
        if (! d.tracking)
            chordsBaseline = held;
        std::printf ("| %s | %.2f (%s) | %.2f | %.2f | %.2f | %.2f | %+.2f |\n", d.name, sum / (double) takes.size(),
                     perTake.c_str(), elsewhere / (double) takes.size(), speech, musicClean, held, held - chordsBaseline);
        // Each row needs seven renders, so it is pushed out as soon as it is ready.
        std::fflush (stdout);
    }
    return 0;
}
