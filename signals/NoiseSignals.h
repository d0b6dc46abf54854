#pragma once

#include <vector>

// Generated noises for measuring the stages: steady ones, and noises that breathe the way
// real rooms do (a fan that swells, traffic that wanders and passes by, air conditioning
// that drifts in level and colour). Plain C++: the DSP tests, the benches and the command
// line all use the same samples.
namespace signals
{
enum class NoiseKind
{
    white,
    pink,            // -3 dB per octave
    fan,             // broadband rush falling above ~1.5 kHz over pink, blade-pass and motor tones
    fanSwell,        // the fan, swelling by about +-2 dB at 0.1-0.5 Hz, its tones following
    traffic,         // pink noise wandering by about +-4 dB, with slow pass-bys (+6 dB, more rumble)
    airConditioning, // brown and pink noise with mains lines, swelling +-3 dB while its colour tilts
};

const char* nameOf (NoiseKind kind);
bool isBreathing (NoiseKind kind);

// The steady kinds and the breathing ones, in table order.
inline constexpr NoiseKind steadyNoises[] { NoiseKind::white, NoiseKind::pink, NoiseKind::fan };
inline constexpr NoiseKind breathingNoises[] { NoiseKind::fanSwell, NoiseKind::traffic, NoiseKind::airConditioning };

// numSamples of the noise at sampleRate from a fixed seed, scaled to an RMS of 1 over the
// whole buffer. The same arguments give the same samples on every machine that rounds alike.
std::vector<float> makeNoise (NoiseKind kind, int numSamples, double sampleRate, unsigned seed);

// The level envelope, in dB, that a breathing noise applies to its broadband part at each
// sample (0 for steady kinds), for measurements that need to know where the noise was up.
std::vector<float> levelEnvelopeDb (NoiseKind kind, int numSamples, double sampleRate, unsigned seed);

// Pink (-3 dB per octave) from white: a sum of one-pole sections with staggered corners,
// within about 0.05 dB of -3 dB per octave from 10 Hz up at 44.1-48 kHz. The unscaled output
// of unit-variance white noise has an RMS of about 3.045.
class PinkFilter
{
public:
    float process (float white) noexcept
    {
        b0 = 0.99886f * b0 + white * 0.0555179f;
        b1 = 0.99332f * b1 + white * 0.0750759f;
        b2 = 0.96900f * b2 + white * 0.1538520f;
        b3 = 0.86650f * b3 + white * 0.3104856f;
        b4 = 0.55000f * b4 + white * 0.5329522f;
        b5 = -0.7616f * b5 - white * 0.0168980f;
        const float pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362f;
        b6 = white * 0.115926f;
        return pink;
    }

    static constexpr float unscaledRms = 3.045f;

private:
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

// Scales x to an RMS of `rms` (silence stays silence).
void normaliseRms (std::vector<float>& x, float rms = 1.0f);
} // namespace signals
