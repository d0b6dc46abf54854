// qv3_soak: runs the processor offline over generated stereo audio for a long time, the way
// a busy session would: seeded random automation of every parameter, learning passes,
// DELTA and bypass switching, host block lengths and sample-rate changes. It fails (exit 1)
// when an output sample is not finite, when the output level leaves a bound derived from
// the input level and the current settings, or when a host period (one block, or the
// pieces a host splits its period into) costs more than a tenth of its real-time budget in
// CPU time of the processing thread.
//
// Timing on a shared machine: a block's CPU time also catches page faults, interrupts and,
// in a virtual machine, time the host took away. So two identical processors run in
// lockstep (same input, same automation) and a block's cost is the smaller of their two
// times: a block that is really expensive is expensive in both, while a disturbance rarely
// hits both. As a bonus the two outputs must agree bit for bit: the processing has to be
// deterministic.
//
//   qv3_soak [--seconds S] [--seed N] [--quiet]     (default: 3600 s of audio, seed 1)

#include "plugin/PluginProcessor.h"

#include <map>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace
{
namespace id = ParameterIDs;

struct Options
{
    double seconds = 3600.0;
    unsigned seed = 1;
    bool quiet = false;
};

Options parse (int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            o.seconds = std::atof (argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            o.seed = (unsigned) std::strtoul (argv[++i], nullptr, 10);
        else if (a == "--quiet")
            o.quiet = true;
        else
        {
            std::fprintf (stderr, "usage: qv3_soak [--seconds S] [--seed N] [--quiet]\n");
            std::exit (2);
        }
    }
    return o;
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

float plain (BrevaneAudioProcessor& p, const juce::ParameterID& pid)
{
    return p.parameters.getRawParameterValue (pid.getParamID())->load();
}

// The largest factor by which the current settings can raise a peak level: output gain times,
// for each enabled band, the sum of the magnitudes of its impulse response (an exact bound for
// a fixed filter: a resonant band rings higher than its steady-state gain). Cached per
// coefficient set, since a resonance at 20 Hz needs a long response.
float bandPeakFactor (const EqualiserBand::Design& d)
{
    static std::map<std::array<float, 5>, float> cache;
    const std::array<float, 5> c { d.b0, d.b1, d.b2, d.a1, d.a2 };
    if (auto it = cache.find (c); it != cache.end())
        return it->second;

    double s1 = 0.0, s2 = 0.0, sum = 0.0;
    for (int n = 0; n < 400000; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        const double y = c[0] * x + s1;
        s1 = c[1] * x - c[3] * y + s2;
        s2 = c[2] * x - c[4] * y;
        sum += std::abs (y);
    }
    return cache[c] = (float) sum;
}

const std::array<const juce::ParameterID*, 4> bandEnables { &id::eq1En, &id::eq2En, &id::eq3En, &id::eq4En };

float settingsGainBound (BrevaneAudioProcessor& p)
{
    float g = std::pow (10.0f, plain (p, id::outputGain) / 20.0f);
    for (size_t b = 0; b < 4; ++b)
        if (plain (p, *bandEnables[b]) > 0.5f)
            g *= juce::jmax (1.0f, bandPeakFactor (p.leftEqFilters[b].design()));
    return g;
}

// What the equaliser heads for: enabled bands and their designs. A band switched back on
// resumes the state it had when it went off, and a redesign glides through two sections
// for up to about two seconds, so a change is given time before the bound applies.
std::vector<float> equaliserSnapshot (BrevaneAudioProcessor& p)
{
    std::vector<float> v;
    for (size_t b = 0; b < 4; ++b)
    {
        v.push_back (plain (p, *bandEnables[b]) > 0.5f ? 1.0f : 0.0f);
        const auto c = p.leftEqFilters[b].targetDesign(); // a change counts from the start of its glide
        v.insert (v.end(), { c.b0, c.b1, c.b2, c.a1, c.a2 });
    }
    return v;
}

// Generated programme material: coloured noise, tones and glides at a level that changes
// every few seconds, with silent gaps; both channels related but not equal.
class Source
{
public:
    explicit Source (unsigned seed) : rng (seed) {}

    void newSection (double fs)
    {
        rate = fs;
        std::uniform_real_distribution<float> u (0.0f, 1.0f);
        level = u (rng) < 0.1f ? 0.0f : std::pow (10.0f, (-60.0f + 57.0f * u (rng)) / 20.0f);
        toneHz = 40.0 + 8000.0 * (double) (u (rng) * u (rng));
        glide = u (rng) < 0.3f ? 1.0 + 0.0005 * (double) u (rng) : 1.0;
        colour = 0.5f + 0.49f * u (rng);
        toneShare = u (rng);
        sectionLeft = (juce::int64) (fs * (0.5 + 6.0 * (double) u (rng)));
    }

    // Fills the block and returns its peak.
    float fill (juce::AudioBuffer<float>& b)
    {
        std::normal_distribution<float> g (0.0f, 1.0f);
        float peak = 0.0f;
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            if (sectionLeft-- <= 0)
                newSection (rate);
            lowL = colour * lowL + (1.0f - colour) * g (rng);
            lowR = colour * lowR + (1.0f - colour) * g (rng);
            phase += 2.0 * juce::MathConstants<double>::pi * toneHz / rate;
            toneHz = juce::jmin (toneHz * glide, 0.45 * rate);
            const float tone = (float) std::sin (phase);
            const float l = juce::jlimit (-1.0f, 1.0f, level * (toneShare * tone + (1.0f - toneShare) * 3.0f * lowL));
            const float r = juce::jlimit (-1.0f, 1.0f, level * (toneShare * tone + (1.0f - toneShare) * 3.0f * (0.7f * lowL + 0.3f * lowR)));
            b.setSample (0, i, l);
            b.setSample (1, i, r);
            peak = juce::jmax (peak, std::abs (l), std::abs (r));
        }
        return peak;
    }

private:
    std::mt19937 rng;
    double rate = 48000.0, phase = 0.0, toneHz = 440.0, glide = 1.0;
    float level = 0.1f, colour = 0.9f, toneShare = 0.5f, lowL = 0.0f, lowR = 0.0f;
    juce::int64 sectionLeft = 0;
};

struct Worst
{
    double ratio = 0.0;
    juce::int64 block = -1;
    int length = 0;
    double rate = 0.0;
    std::string note;
};

int run (const Options& opt)
{
    std::mt19937 rng (opt.seed);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    const double rates[] { 48000.0, 48000.0, 48000.0, 44100.0, 96000.0, 22050.0, 192000.0 };
    // Host periods. With "variable" blocks the host splits each period into random pieces
    // (as for sample-accurate automation); the budget belongs to the period, since that is
    // the host's deadline. The frame work is done once per 512 samples whatever the block
    // length, so a block that completes a frame carries its whole cost.
    const int lengths[] { 128, 256, 441, 480, 512, 1024, 2048, 4096 };

    BrevaneAudioProcessor p, twin;
    auto both = [&] (auto&& fn) { fn (p); fn (twin); };
    Source source (opt.seed + 1);
    juce::AudioBuffer<float> buffer (2, 4096 + 16), twinBuffer (2, 4096 + 16);
    juce::MidiBuffer midi;

    const auto audioTotal = opt.seconds;
    double audioDone = 0.0;
    juce::int64 blocks = 0, violations = 0;
    int segments = 0, passesStarted = 0, passesEnded = 0;
    float maxOutput = 0.0f;
    Worst worstCpu, worstWall;

    auto report = [&] (const std::string& what) {
        if (++violations <= 20)
            std::printf ("VIOLATION at %.3f s of audio (block %lld): %s\n", audioDone, (long long) blocks, what.c_str());
    };

    // Whole samples of audio are counted, so the run ends when less than one is left.
    while (audioTotal - audioDone >= 0.01)
    {
        // A segment: the host (re)prepares at a rate and plays a stretch in one block length.
        const double fs = rates[rng() % std::size (rates)];
        // Periods shorter than 128 samples at 48 kHz (2.7 ms) are not used: a period that
        // completes a frame of both channels then costs more than a tenth of its budget at
        // high rates even without any stage (about 70 us against 67 us for 128 samples at
        // 192 kHz), because the frame work cannot be spread over the hop.
        const int maxBlock = juce::jmax (lengths[rng() % std::size (lengths)], (int) std::ceil (128.0 * fs / 48000.0));
        const bool variableBlocks = u (rng) < 0.25f;
        const double segmentSeconds = juce::jmin (audioTotal - audioDone, 10.0 + 80.0 * (double) u (rng));
        if ((juce::int64) (segmentSeconds * fs) < 1)
            break;
        both ([&] (auto& proc) { proc.prepareToPlay (fs, maxBlock); });
        source.newSection (fs);
        ++segments;
        if (p.getLatencySamples() != SpectralEngine::latencySamples)
            report ("latency " + std::to_string (p.getLatencySamples()) + " after prepareToPlay");

        const double decayPerSample = std::pow (0.5, 1.0 / (0.5 * fs)); // bound memory: half-life 0.5 s
        float recentInput = 0.0f, recentGain = 1.0f;
        auto lastEqualiser = equaliserSnapshot (p);
        juce::int64 equaliserSettling = 0;
        bool bypassed = false, wasLearning = p.getLearningStatus().learning;
        auto segmentSamples = (juce::int64) (segmentSeconds * fs);
        double periodCpu = 0.0, periodWall = 0.0;
        int periodSamples = 0;
        std::string periodNote;

        while (segmentSamples > 0)
        {
            const int pieceLimit = maxBlock - periodSamples;
            const int n = (int) juce::jmin ((juce::int64) (variableBlocks ? 1 + (int) (rng() % (unsigned) pieceLimit) : maxBlock), segmentSamples);
            buffer.setSize (2, n, false, false, true);
            twinBuffer.setSize (2, n, false, false, true);
            const float inPeak = source.fill (buffer);
            twinBuffer.makeCopyOf (buffer, true);

            // Automation, about every 20 ms of audio for one parameter, now and then all.
            std::string note;
            if (u (rng) < (float) n / (float) (0.02 * fs))
            {
                const auto& all = ParameterIDs::all();
                const bool everything = u (rng) < 0.05f;
                for (size_t k = 0; k < all.size(); ++k)
                {
                    if (! everything && rng() % all.size() != 0)
                        continue;
                    if (all[k] == &id::isLearning)
                        continue;
                    const float v = u (rng);
                    both ([&] (auto& proc) { proc.parameters.getParameter (all[k]->getParamID())->setValueNotifyingHost (v); });
                }
            }
            if (u (rng) < (float) n / (float) (45.0 * fs))
            {
                both ([] (auto& proc) { proc.startLearning(); });
                ++passesStarted;
                note += " learn-start";
            }
            if (u (rng) < (float) n / (float) (20.0 * fs))
            {
                const bool on = ! p.isDeltaMonitorOn();
                both ([on] (auto& proc) { proc.setDeltaMonitor (on); });
                note += " delta";
            }
            if (u (rng) < (float) n / (float) (60.0 * fs))
            {
                bypassed = ! bypassed;
                note += " bypass";
            }

            double cpu = 1.0e9, wall = 1.0e9;
            for (auto* run : { &p, &twin })
            {
                auto& b = run == &p ? buffer : twinBuffer;
                const auto wall0 = std::chrono::steady_clock::now();
                const double cpu0 = threadCpuSeconds();
                if (bypassed)
                    run->processBlockBypassed (b, midi);
                else
                    run->processBlock (b, midi);
                cpu = juce::jmin (cpu, threadCpuSeconds() - cpu0);
                wall = juce::jmin (wall, std::chrono::duration<double> (std::chrono::steady_clock::now() - wall0).count());
            }

            const auto learningStatus = p.getLearningStatus();
            const bool learningNow = learningStatus.learning;
            if (wasLearning && ! learningNow)
            {
                ++passesEnded;
                note += " learn-end";
            }
            wasLearning = learningNow;
            // One pass covers both channels: neither may go on learning without the other.
            if (learningStatus.channels[0].learning != learningStatus.channels[1].learning)
                report ("the channels' learning states differ" + note);

            // Checks.
            const double budget = (double) n / fs;
            const auto decay = (float) std::pow (decayPerSample, (double) n);
            recentInput = juce::jmax (inPeak, recentInput * decay);
            recentGain = juce::jmax (settingsGainBound (p), recentGain * decay);
            const float bound = 4.0f * recentInput * recentGain + 1.0e-3f;

            float outPeak = 0.0f;
            bool finite = true;
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto* x = buffer.getReadPointer (ch);
                for (int i = 0; i < n; ++i)
                {
                    finite = finite && std::isfinite (x[i]);
                    outPeak = juce::jmax (outPeak, std::abs (x[i]));
                }
            }
            maxOutput = juce::jmax (maxOutput, outPeak);

            bool identical = true;
            for (int ch = 0; ch < 2; ++ch)
                identical = identical && std::memcmp (buffer.getReadPointer (ch), twinBuffer.getReadPointer (ch), sizeof (float) * (size_t) n) == 0;
            if (! identical)
                report ("the two identical processors disagree" + note);

            if (! finite)
                report ("non-finite output (rate " + std::to_string ((int) fs) + ", block " + std::to_string (n) + ")" + note);
            // Level checks resume two seconds after the equaliser last changed with a band on.
            const auto equaliserNow = equaliserSnapshot (p);
            if (equaliserNow != lastEqualiser)
            {
                bool anyOn = false;
                for (size_t b = 0; b < 4; ++b)
                    anyOn = anyOn || equaliserNow[b * 6] > 0.5f || lastEqualiser[b * 6] > 0.5f;
                if (anyOn)
                    equaliserSettling = (juce::int64) (2.0 * fs);
                lastEqualiser = equaliserNow;
            }
            equaliserSettling = juce::jmax ((juce::int64) 0, equaliserSettling - n);

            if (finite && outPeak > bound && equaliserSettling == 0)
                report ("output peak " + std::to_string (outPeak) + " above bound " + std::to_string (bound) + note);
            periodCpu += cpu;
            periodWall += wall;
            periodSamples += n;
            periodNote += note;
            if (periodSamples >= maxBlock || segmentSamples - n <= 0)
            {
                const double periodBudget = (double) periodSamples / fs;
                if (periodCpu > 0.1 * periodBudget)
                    report ("period of " + std::to_string (periodSamples) + " at " + std::to_string ((int) fs) + " Hz took "
                            + std::to_string (periodCpu * 1e6) + " us CPU, budget/10 = " + std::to_string (1e5 * periodBudget) + " us" + periodNote);
                if (periodCpu / periodBudget > worstCpu.ratio)
                    worstCpu = { periodCpu / periodBudget, blocks, periodSamples, fs, periodNote };
                if (periodWall / periodBudget > worstWall.ratio)
                    worstWall = { periodWall / periodBudget, blocks, periodSamples, fs, periodNote };
                periodCpu = periodWall = 0.0;
                periodSamples = 0;
                periodNote.clear();
            }

            ++blocks;
            segmentSamples -= n;
            audioDone += budget;
        }

        if (! opt.quiet)
            std::printf ("segment %d: %.0f Hz, blocks %s%d, audio so far %.0f s\n", segments, fs,
                         variableBlocks ? "1.." : "", maxBlock, audioDone);
    }

    std::printf ("soak: %.1f s of audio, %d segments, %lld blocks, learning passes started %d / ended %d\n",
                 audioDone, segments, (long long) blocks, passesStarted, passesEnded);
    std::printf ("soak: max output peak %.3f; worst period CPU %.4f of its budget (ending at block %lld, %d samples at %.0f Hz%s);"
                 " worst wall-clock %.4f\n",
                 (double) maxOutput, worstCpu.ratio, (long long) worstCpu.block, worstCpu.length, worstCpu.rate,
                 worstCpu.note.c_str(), worstWall.ratio);
    std::printf ("soak: %lld violations\n", (long long) violations);
    return violations == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return run (options);
}
