#include "dsp/HumTracker.h"
#include "dsp/FrameEngine.h"
#include "dsp/ToneKernel.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = 6.2831853f;

// Time constants of the per-frame averages: the harmonic amplitudes (long enough that a
// voice or a note moving through a harmonic barely registers, short enough to follow the
// hum's own wander), the lag products and powers that follow the fundamental and judge the
// evidence, and the fundamental's correction.
constexpr float modelSeconds = 0.3f;
constexpr float statsSeconds = 0.25f;
constexpr float followSeconds = 0.1f;
constexpr float lockedFollowSeconds = 0.4f;

// The lag products judge whether it is hum from the harmonics up to here, where hum is
// strong and a voice is weakest.
constexpr float evidenceHz = 400.0f;

// The largest offset between the tracked and the real fundamental that the rotation must
// resolve without wrapping, as the tracker starts from the nominal frequency.
constexpr float pullInHz = 1.5f;

float step (float hopSeconds, float seconds) { return 1.0f - std::exp (-hopSeconds / seconds); }
} // namespace

void HumTracker::prepare (double sampleRate, float nominalHz)
{
    rate = std::max (1.0, sampleRate);
    nominal = nominalHz;
    hopSeconds = (float) (FrameEngine::hopSize / rate);
    modelStep = step (hopSeconds, modelSeconds);
    statsStep = step (hopSeconds, statsSeconds);
    followStep = step (hopSeconds, followSeconds);
    lockedFollowStep = step (hopSeconds, lockedFollowSeconds);
    maxBin = FrameEngine::numBins - 1;

    kernelRe.assign ((size_t) (maxHarmonics * spanBins), 0.0f);
    kernelIm.assign ((size_t) (maxHarmonics * spanBins), 0.0f);
    imageRe.assign ((size_t) (maxHarmonics * spanBins), 0.0f);
    imageIm.assign ((size_t) (maxHarmonics * spanBins), 0.0f);
    model.assign ((size_t) (2 * FrameEngine::numBins), 0.0f);
    reset();
}

void HumTracker::reset() noexcept
{
    f0 = nominal;
    phase = 0.0f;
    locked = false;
    harmonics.fill ({});
    numHarmonics = alwaysCount = extraCount = 0;
    coherenceNow = coherentLevelNow = residualOffset = 0.0f;
}

float HumTracker::harmonicAmplitude (int h) const noexcept
{
    if (h < 1 || h > maxHarmonics)
        return 0.0f;
    const auto& hm = harmonics[(size_t) (h - 1)];
    return std::sqrt (hm.cRe * hm.cRe + hm.cIm * hm.cIm);
}

void HumTracker::computeKernels() noexcept
{
    const float top = std::min ((float) (0.45 * rate), ceilingHz);
    const float binsPerHz = (float) (tonekernel::frameSize / rate);
    const int fitting = std::min (maxHarmonics, (int) std::floor (top / f0));
    alwaysCount = std::min (fitting, (int) std::floor (std::min (alwaysHz, top) / f0));
    extraCount = std::min (extraCount, fitting - alwaysCount);
    numHarmonics = alwaysCount + extraCount;

    const float z1Re = std::cos (phase), z1Im = std::sin (phase);
    float zRe = 1.0f, zIm = 0.0f;
    for (int i = 0; i < numHarmonics; ++i)
    {
        const float v = (float) (i + 1) * f0 * binsPerHz;
        const int first = std::max (0, (int) std::lround (v) - span);
        const int count = std::max (0, std::min (spanBins, maxBin + 1 - first));
        firstBin[(size_t) i] = first;
        binCount[(size_t) i] = count;
        float* kr = kernelRe.data() + i * spanBins;
        float* ki = kernelIm.data() + i * spanBins;
        tonekernel::evaluate (v, first, count, kr, ki);
        float norm = 0.0f;
        for (int b = 0; b < count; ++b)
            norm += kr[b] * kr[b] + ki[b] * ki[b];
        kernelNorm[(size_t) i] = std::max (norm, 1.0e-20f);

        // The negative-frequency image reaches the lowest bins only.
        hasImage[(size_t) i] = v < (float) (span + 3);
        if (hasImage[(size_t) i])
            tonekernel::evaluate (-v, first, count, imageRe.data() + i * spanBins, imageIm.data() + i * spanBins);

        const float r = zRe * z1Re - zIm * z1Im;
        zIm = zRe * z1Im + zIm * z1Re;
        zRe = r;
        rotRe[(size_t) i] = zRe;
        rotIm[(size_t) i] = zIm;
    }
}

void HumTracker::addModel (float* target, int i, float aRe, float aIm, float scale) const noexcept
{
    aRe *= scale;
    aIm *= scale;
    const float* kr = kernelRe.data() + i * spanBins;
    const float* ki = kernelIm.data() + i * spanBins;
    float* t = target + 2 * firstBin[(size_t) i];
    const int count = binCount[(size_t) i];
    for (int b = 0; b < count; ++b)
    {
        t[2 * b] += aRe * kr[b] - aIm * ki[b];
        t[2 * b + 1] += aRe * ki[b] + aIm * kr[b];
    }
    if (hasImage[(size_t) i])
    {
        const float* ir = imageRe.data() + i * spanBins;
        const float* ii = imageIm.data() + i * spanBins;
        for (int b = 0; b < count; ++b)
        {
            t[2 * b] += aRe * ir[b] + aIm * ii[b];
            t[2 * b + 1] += aRe * ii[b] - aIm * ir[b];
        }
    }
}

bool HumTracker::standsClear (const Harmonic& hm) const noexcept
{
    // The estimate's own scatter is about modelStep / 2 of the corrections' power; a
    // harmonic counts when it stands ten times above that.
    return hm.cRe * hm.cRe + hm.cIm * hm.cIm > 5.0f * modelStep * hm.noise;
}

void HumTracker::analyse (const float* spectrum) noexcept
{
    computeKernels();
    if (numHarmonics == 0)
        return;

    const int lastBin = firstBin[(size_t) (numHarmonics - 1)] + binCount[(size_t) (numHarmonics - 1)];
    std::fill (model.begin(), model.begin() + 2 * lastBin, 0.0f);
    for (int i = 0; i < numHarmonics; ++i)
    {
        const auto& hm = harmonics[(size_t) i];
        addModel (model.data(), i, hm.cRe * rotRe[(size_t) i] - hm.cIm * rotIm[(size_t) i],
                  hm.cRe * rotIm[(size_t) i] + hm.cIm * rotRe[(size_t) i], 0.5f);
    }

    // Each harmonic's correction is the projection of what the model leaves in its bins,
    // taken in turn with the lower neighbours' corrections already applied (a Gauss-Seidel
    // sweep of the frame's joint least-squares fit), so that overlapping neighbours converge
    // together over the frames.
    for (int i = 0; i < numHarmonics; ++i)
    {
        const float* kr = kernelRe.data() + i * spanBins;
        const float* ki = kernelIm.data() + i * spanBins;
        const float* x = spectrum + 2 * firstBin[(size_t) i];
        const float* m = model.data() + 2 * firstBin[(size_t) i];
        float pRe = 0.0f, pIm = 0.0f;
        for (int b = 0; b < binCount[(size_t) i]; ++b)
        {
            const float rRe = x[2 * b] - m[2 * b], rIm = x[2 * b + 1] - m[2 * b + 1];
            pRe += kr[b] * rRe + ki[b] * rIm;
            pIm += kr[b] * rIm - ki[b] * rRe;
        }
        const float scale = 2.0f / kernelNorm[(size_t) i];
        pRe *= scale;
        pIm *= scale;
        addModel (model.data(), i, pRe, pIm, 0.5f);
        correction[(size_t) i] = { pRe, pIm };
    }

    const int evidenceCount = std::max (1, std::min (numHarmonics, (int) std::floor (evidenceHz / f0)));
    float lagSum = 0.0f, powerSum = 0.0f;
    for (int i = 0; i < numHarmonics; ++i)
    {
        const float pRe = correction[(size_t) i].first, pIm = correction[(size_t) i].second;
        // Back to the harmonic's own phase reference.
        const float dRe = pRe * rotRe[(size_t) i] + pIm * rotIm[(size_t) i];
        const float dIm = pIm * rotRe[(size_t) i] - pRe * rotIm[(size_t) i];

        auto& hm = harmonics[(size_t) i];
        const float mRe = hm.cRe + dRe, mIm = hm.cIm + dIm;
        hm.lagRe += statsStep * ((mRe * hm.prevRe + mIm * hm.prevIm) - hm.lagRe);
        hm.lagIm += statsStep * ((mIm * hm.prevRe - mRe * hm.prevIm) - hm.lagIm);
        hm.power += statsStep * ((mRe * mRe + mIm * mIm) - hm.power);
        hm.noise += statsStep * ((dRe * dRe + dIm * dIm) - hm.noise);
        hm.prevRe = mRe;
        hm.prevIm = mIm;
        // How far the model turned this frame, for following the fundamental while locked.
        const float oldRe = hm.cRe, oldIm = hm.cIm;
        hm.cRe += modelStep * dRe;
        hm.cIm += modelStep * dIm;
        turnRe[(size_t) i] = hm.cRe * oldRe + hm.cIm * oldIm;
        turnIm[(size_t) i] = hm.cIm * oldRe - hm.cRe * oldIm;

        if (i < evidenceCount)
        {
            lagSum += std::sqrt (hm.lagRe * hm.lagRe + hm.lagIm * hm.lagIm);
            powerSum += hm.power;
        }
    }

    if (! std::isfinite (lagSum) || ! std::isfinite (powerSum))
    {
        reset(); // only input near the float range gets here; start again from nothing
        return;
    }
    coherentLevelNow = lagSum;
    coherenceNow = powerSum > 0.0f ? lagSum / powerSum : 0.0f;

    // Harmonics above alwaysHz are followed one further while one of the top three stands
    // clear of its noise, and one fewer when none does.
    if (numHarmonics >= 3)
    {
        bool clear = false;
        for (int i = numHarmonics - 3; i < numHarmonics; ++i)
            clear = clear || standsClear (harmonics[(size_t) i]);
        if (clear)
            extraCount = std::min (extraCount + 1, maxHarmonics - alwaysCount);
        else if (extraCount > 0)
            harmonics[(size_t) (alwaysCount + --extraCount)] = {};
    }

    followFundamental();
}

void HumTracker::followFundamental() noexcept
{
    // Each harmonic h rotates by 2 pi h offset hopSeconds a frame: a weighted least-squares
    // line through the rotations, over the harmonics whose rotation cannot wrap yet.
    const int usable = std::max (1, std::min (numHarmonics, (int) std::floor (1.0f / (twoPi * pullInHz * hopSeconds))));
    float num = 0.0f, den = 0.0f;
    for (int i = 0; i < usable; ++i)
    {
        const auto& hm = harmonics[(size_t) i];
        const float w = std::sqrt (hm.lagRe * hm.lagRe + hm.lagIm * hm.lagIm);
        const float h = (float) (i + 1);
        num += w * h * std::atan2 (hm.lagIm, hm.lagRe);
        den += w * h * h;
    }
    residualOffset = den > 0.0f ? num / den / (twoPi * hopSeconds) : 0.0f;

    // Locked, the fundamental follows how the model itself turns: a voice or a note passing
    // through a harmonic moves the lag products at once, the slowly averaged model hardly.
    float correction = followStep * residualOffset;
    if (locked)
    {
        float n2 = 0.0f, d2 = 0.0f;
        for (int i = 0; i < numHarmonics; ++i)
        {
            const auto& hm = harmonics[(size_t) i];
            const float w = hm.cRe * hm.cRe + hm.cIm * hm.cIm;
            const float h = (float) (i + 1);
            n2 += w * h * std::atan2 (turnIm[(size_t) i], turnRe[(size_t) i]);
            d2 += w * h * h;
        }
        correction = d2 > 0.0f ? lockedFollowStep * n2 / d2 / (twoPi * hopSeconds) : 0.0f;
    }
    const float previous = f0;
    f0 = std::clamp (f0 + correction, nominal * (1.0f - rangeFraction), nominal * (1.0f + rangeFraction));

    // The averaged lag products were measured against the old frequency: turn them as the
    // new one would have measured them, so the loop sees no stale rotation.
    const float turn = -twoPi * (f0 - previous) * hopSeconds;
    const float tRe = std::cos (turn), tIm = std::sin (turn);
    float zRe = 1.0f, zIm = 0.0f;
    for (int i = 0; i < numHarmonics; ++i)
    {
        const float r = zRe * tRe - zIm * tIm;
        zIm = zRe * tIm + zIm * tRe;
        zRe = r;
        auto& hm = harmonics[(size_t) i];
        const float lr = hm.lagRe * zRe - hm.lagIm * zIm;
        hm.lagIm = hm.lagRe * zIm + hm.lagIm * zRe;
        hm.lagRe = lr;
    }

    phase += twoPi * f0 * hopSeconds;
    phase -= twoPi * std::floor (phase / twoPi);
}

void HumTracker::subtract (float* spectrum, float gain) const noexcept
{
    for (int i = 0; i < numHarmonics; ++i)
    {
        const auto& hm = harmonics[(size_t) i];
        if (i >= alwaysCount && ! standsClear (hm))
            continue;
        addModel (spectrum, i, hm.cRe * rotRe[(size_t) i] - hm.cIm * rotIm[(size_t) i],
                  hm.cRe * rotIm[(size_t) i] + hm.cIm * rotRe[(size_t) i], -0.5f * gain);
    }
}
