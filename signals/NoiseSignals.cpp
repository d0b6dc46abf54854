/*
 * Turns one stream of white noise into several kinds of room noise by filtering it, adding tones
 * and applying a slow level envelope. The envelopes are computed first, for the whole buffer, from
 * their own generator; the sample loop then shapes the noise with them, and the result is scaled
 * to an RMS of 1. Since levelEnvelopeDb runs the same envelope code, its values line up with the
 * samples of makeNoise for equal arguments.
 */
#include "signals/NoiseSignals.h"

#include <cmath>
#include <random>

namespace signals
{
namespace
{
constexpr double twoPi = 6.283185307179586;

float dbToGain (double db) { return (float) std::pow (10.0, db / 20.0); }

// A smooth random wander with a peak of about +-1: a few slow sinusoids with random
// frequencies in [lowHz, highHz] and phases, summed and scaled by their count.
class Wander
{
public:
    Wander (std::mt19937& rng, double lowHz, double highHz, int count)
    {
        std::uniform_real_distribution<double> f (lowHz, highHz), ph (0.0, twoPi);
        for (int i = 0; i < count; ++i)
            parts.push_back ({ f (rng), ph (rng) });
        // With 5 parts the factor is about 0.63, so the sum could still reach about 3.1 if all
        // sines lined up; at() clamps it for that reason.
        scale = 1.0 / std::sqrt ((double) count) * 1.4;
    }

    double at (double t) const
    {
        double s = 0.0;
        for (auto& p : parts)
            s += std::sin (twoPi * p.hz * t + p.phase);
        return std::max (-1.0, std::min (1.0, s * scale));
    }

private:
    struct Part { double hz, phase; };
    std::vector<Part> parts;
    double scale = 1.0;
};

// Pass-bys: raised-cosine bumps of `peakDb` lasting `seconds`, one every 6-12 s.
class PassBys
{
public:
    PassBys (std::mt19937& rng, double totalSeconds)
    {
        std::uniform_real_distribution<double> gap (6.0, 12.0), length (2.0, 3.5);
        // The first bump starts between 4.4 and 6.8 s, so a shorter buffer may hold none. Gaps run
        // from start to start and exceed the longest bump (3.5 s), so bumps do not overlap.
        for (double t = 2.0 + gap (rng) * 0.4; t < totalSeconds; t += gap (rng))
            bumps.push_back ({ t, length (rng) });
    }

    // 0..1: how far a car is past at time t.
    double at (double t) const
    {
        double v = 0.0;
        for (auto& b : bumps)
            if (t >= b.start && t < b.start + b.seconds)
                v = std::max (v, 0.5 - 0.5 * std::cos (twoPi * (t - b.start) / b.seconds));
        return v;
    }

private:
    struct Bump { double start, seconds; };
    std::vector<Bump> bumps;
};

struct Envelopes
{
    std::vector<float> levelDb; // broadband level in dB
    std::vector<float> aux;     // kind-specific: fan speed, pass-by amount, colour tilt (-1..1)
};

// Fills both curves for the breathing kinds and leaves them at 0 for the steady ones, which makes
// their gain 1. What aux means depends on the kind, so makeNoise must read it in the matching
// case.
Envelopes makeEnvelopes (NoiseKind kind, int n, double rate, unsigned seed)
{
    Envelopes e { std::vector<float> ((size_t) n, 0.0f), std::vector<float> ((size_t) n, 0.0f) };
    // A changed seed keeps these draws apart from the white noise, which makeNoise draws from the
    // plain seed.
    std::mt19937 rng (seed ^ 0x5bd1e995u);
    switch (kind)
    {
        case NoiseKind::fanSwell:
        {
            std::uniform_real_distribution<double> ph (0.0, twoPi);
            const double p1 = ph (rng), p2 = ph (rng);
            for (int i = 0; i < n; ++i)
            {
                const double t = i / rate;
                // The weights add up to 1, so m stays within -1..1 and the level within 2 dB
                // either way.
                const double m = 0.65 * std::sin (twoPi * 0.17 * t + p1) + 0.35 * std::sin (twoPi * 0.41 * t + p2);
                e.levelDb[(size_t) i] = (float) (2.0 * m);
                e.aux[(size_t) i] = (float) m;
            }
            break;
        }
        case NoiseKind::traffic:
        {
            const Wander wander (rng, 0.02, 0.15, 5);
            const PassBys passBys (rng, n / rate);
            for (int i = 0; i < n; ++i)
            {
                const double t = i / rate;
                const double p = passBys.at (t);
                // The two parts add in decibels, so the level ranges from -4 dB to at most +10 dB
                // at the height of a pass-by.
                e.levelDb[(size_t) i] = (float) (4.0 * wander.at (t) + 6.0 * p);
                e.aux[(size_t) i] = (float) p;
            }
            break;
        }
        case NoiseKind::airConditioning:
        {
            const Wander swell (rng, 0.05, 0.25, 4);
            std::uniform_real_distribution<double> ph (0.0, twoPi);
            const double tiltPhase = ph (rng);
            for (int i = 0; i < n; ++i)
            {
                const double t = i / rate;
                e.levelDb[(size_t) i] = (float) (3.0 * swell.at (t));
                // One full turn of the colour takes 40 s; a shorter buffer hears part of it.
                e.aux[(size_t) i] = (float) std::sin (twoPi * t / 40.0 + tiltPhase);
            }
            break;
        }
        case NoiseKind::white:
        case NoiseKind::pink:
        case NoiseKind::fan:
            break;
    }
    return e;
}
} // namespace

const char* nameOf (NoiseKind kind)
{
    switch (kind)
    {
        case NoiseKind::white: return "white";
        case NoiseKind::pink: return "pink";
        case NoiseKind::fan: return "fan";
        case NoiseKind::fanSwell: return "fan swell";
        case NoiseKind::traffic: return "traffic";
        case NoiseKind::airConditioning: return "air conditioning";
    }
    return "?";
}

// Must name the same kinds that get a curve in makeEnvelopes.
bool isBreathing (NoiseKind kind)
{
    return kind == NoiseKind::fanSwell || kind == NoiseKind::traffic || kind == NoiseKind::airConditioning;
}

std::vector<float> levelEnvelopeDb (NoiseKind kind, int numSamples, double sampleRate, unsigned seed)
{
    return makeEnvelopes (kind, numSamples, sampleRate, seed).levelDb;
}

void normaliseRms (std::vector<float>& x, float rms)
{
    double p = 0.0;
    for (float v : x)
        p += (double) v * v;
    // Silent or empty input returns unchanged, which also avoids dividing by zero.
    if (p <= 0.0 || x.empty())
        return;
    const float scale = (float) (rms / std::sqrt (p / (double) x.size()));
    for (auto& v : x)
        v *= scale;
}

std::vector<float> makeNoise (NoiseKind kind, int numSamples, double sampleRate, unsigned seed)
{
    const int n = numSamples > 0 ? numSamples : 0;
    std::vector<float> x ((size_t) n);
    const auto env = makeEnvelopes (kind, n, sampleRate, seed);
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist (0.0f, 1.0f);
    PinkFilter pink;
    float low = 0, low2 = 0, brown = 0;
    // Staggered starting phases for the three blade tones and the whine, so that the tones do not
    // all begin at a zero crossing.
    double phase[4] = { 0.0, 1.0, 2.0, 0.0 };
    // Lowpass coefficients for ~1.5 kHz at 48 kHz, kept in Hz so other rates sound alike.
    const float rushCoefficient = (float) (1.0 - std::exp (-twoPi * 1500.0 / sampleRate));
    // The leak, with a corner near 20 Hz, keeps the running sum from drifting away without bound.
    const float brownLeak = (float) std::exp (-twoPi * 20.0 / sampleRate);
    const double mainsHz = 50.0;

    for (int i = 0; i < n; ++i)
    {
        const float w = dist (rng);
        const double t = i / sampleRate;
        const float gain = dbToGain (env.levelDb[(size_t) i]);
        const float aux = env.aux[(size_t) i];
        float v = w;
        switch (kind)
        {
            case NoiseKind::white:
                break;
            case NoiseKind::pink:
                v = pink.process (w);
                break;
            // Both fans share this code: the steady one has aux 0 and gain 1, so its speed stays
            // at 1.
            case NoiseKind::fan:
            case NoiseKind::fanSwell:
            {
                // Air rush over a pink floor; blade-pass tones at 96 Hz and harmonics and a
                // motor whine at 1.31 kHz. A swelling fan speeds up: its tones rise with it.
                low += rushCoefficient * (w - low);
                low2 += rushCoefficient * (low - low2);
                // At full swell aux is 1 and the speed 1.01, which moves the blade tone from 96 to
                // 96.96 Hz.
                const double speed = 1.0 + 0.01 * aux;
                const double blade = 96.0 * speed, whine = 1310.0 * speed;
                // Phases are accumulated because the speed changes; the fixed mains lines further
                // down can use t directly.
                phase[0] += twoPi * blade / sampleRate;
                phase[1] += twoPi * 2.0 * blade / sampleRate;
                phase[2] += twoPi * 3.0 * blade / sampleRate;
                phase[3] += twoPi * whine / sampleRate;
                const float tones = (float) (0.9 * std::sin (phase[0]) + 0.5 * std::sin (phase[1])
                                             + 0.3 * std::sin (phase[2]) + 0.12 * std::sin (phase[3]));
                v = gain * (0.25f * pink.process (w) + 2.5f * low2 + tones);
                break;
            }
            case NoiseKind::traffic:
            {
                // A passing car adds rumble below a few hundred hertz.
                low += 0.03f * (w - low);
                // The extra rumble is scaled by the pass-by amount, so it vanishes between cars,
                // while gain lifts the pink part as well.
                v = gain * (pink.process (w) + 6.0f * aux * low);
                break;
            }
            case NoiseKind::airConditioning:
            {
                // Brown and pink, their balance tilting slowly (about +-3 dB each way), with
                // mains lines at 50 Hz and its first harmonics.
                brown = brownLeak * brown + 0.05f * w;
                // Multiplies the brown part and divides the pink one: at aux = 1 each moves by 3
                // dB, shifting their balance by 6 dB.
                const float tilt = dbToGain (3.0 * aux);
                const float lines = (float) (0.15 * std::sin (twoPi * mainsHz * t) + 0.1 * std::sin (twoPi * 2.0 * mainsHz * t + 0.5)
                                             + 0.06 * std::sin (twoPi * 3.0 * mainsHz * t + 1.3));
                // The lines are added after the gain, so the mains stays steady while the air
                // swells.
                v = gain * (tilt * 2.0f * brown + pink.process (w) / tilt) + lines;
                break;
            }
        }
        x[(size_t) i] = v;
    }
    // The level is set over the whole buffer, so the same seed at another length gives a different
    // scale.
    normaliseRms (x);
    return x;
}
} // namespace signals
