/*
 * Puts a processor into known configurations, then feeds it audio and judges what comes out. The
 * stage switches write plain values through testrun::setParameter, while the automation takes the
 * host's normalised path. BlockSource draws its noise at construction; next then refills one
 * shared buffer in place, so the samples it returns last only until the following call. The delay
 * measurement instead runs whole signals through testrun::processInBlocks.
 */
#include "support/RealtimeRig.h"

#include "support/ProcessorRunner.h"

#include <cmath>
#include <random>

namespace rtrig
{
namespace id = ParameterIDs;

void giveEnginesAProfile (BrevaneAudioProcessor& p, float magnitude)
{
    const std::vector<float> profile ((size_t) SpectralEngine::numBins, magnitude);
    for (auto* e : { &p.leftEngine, &p.rightEngine })
        e->useNoiseProfile (profile.data(), true);
}

void switchEveryStageOn (BrevaneAudioProcessor& p)
{
    using testrun::setParameter;
    giveEnginesAProfile (p, 0.05f);
    setParameter (p, id::nrEnabled, 1.0f);
    setParameter (p, id::tarvishAmount, 1.0f);
    setParameter (p, id::artifactGuard, 1.0f);
    setParameter (p, id::humRemoval, 1.0f);
    setParameter (p, id::resoEnabled, 1.0f);
    setParameter (p, id::resoAmount, 1.0f);
    setParameter (p, id::resoLowFreq, 10000.0f);
    setParameter (p, id::resoHighFreq, 20000.0f);
    setParameter (p, id::resoTracking, 1.0f);
    setParameter (p, id::eq1En, 1.0f);
    // Type 0 is the cut on both outer bands: the high-pass here and the low-pass on band 4.
    setParameter (p, id::eq1Type, 0.0f);
    setParameter (p, id::eq1Freq, 20.0f);
    setParameter (p, id::eq2En, 1.0f);
    setParameter (p, id::eq2Gain, 0.0f);
    setParameter (p, id::eq3En, 1.0f);
    setParameter (p, id::eq3Gain, 0.0f);
    setParameter (p, id::eq4En, 1.0f);
    setParameter (p, id::eq4Type, 0.0f);
    setParameter (p, id::eq4Freq, 20000.0f);
    setParameter (p, id::outputGain, 0.0f);
}

void switchEveryStageOff (BrevaneAudioProcessor& p)
{
    using testrun::setParameter;
    for (const auto* sw : { &id::nrEnabled, &id::humRemoval, &id::resoEnabled, &id::eq1En, &id::eq2En, &id::eq3En, &id::eq4En })
        setParameter (p, *sw, 0.0f);
    setParameter (p, id::outputGain, 0.0f);
    // Delta listening is an atomic flag on each engine, not a parameter in the list above, so it
    // is cleared separately.
    p.leftEngine.deltaEnabled.store (false);
    p.rightEngine.deltaEnabled.store (false);
}

void automateEveryParameter (BrevaneAudioProcessor& p, juce::Random& rng, bool includeLearning)
{
    for (const auto* pid : ParameterIDs::all())
    {
        auto* param = p.parameters.getParameter (pid->getParamID());
        if (param == nullptr)
            continue;
        if (pid == &id::isLearning)
        {
            // Learning is switched on in about one call in 50 and is not switched off here. With
            // includeLearning false no random number is drawn, so one seed can give different
            // values in the two modes.
            if (includeLearning && rng.nextInt (50) == 0)
                param->setValueNotifyingHost (1.0f);
            continue;
        }
        // Takes the normalised range 0 to 1, unlike the plain units (such as Hz) used by the stage
        // switches.
        param->setValueNotifyingHost (rng.nextFloat());
    }
}

BlockSource::BlockSource (int numChannels, int maxBlockLength, unsigned seed)
    : buffer (numChannels, maxBlockLength + 16), noise (1 << 17), channels (numChannels)
{
    // The headroom matters: the constructor sizes its block a few bytes tighter than
    // setSize computes for the same length, so resizing to exactly the constructed length
    // would reallocate.
    std::mt19937 rng (seed);
    // Unit deviation lets next set the RMS level with a single multiplication.
    std::normal_distribution<float> dist (0.0f, 1.0f);
    for (auto& s : noise)
        s = dist (rng);
    midi.ensureSize (16);
}

juce::AudioBuffer<float>& BlockSource::resize (int numSamples)
{
    // The last argument keeps the existing allocation whenever the new size fits in it.
    buffer.setSize (channels, numSamples, false, false, true);
    return buffer;
}

juce::AudioBuffer<float>& BlockSource::next (int numSamples, float rms)
{
    resize (numSamples);
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            x[i] = rms * noise[readPos];
            // The mask wraps correctly only for a power-of-two table: 131071 + 1 = 131072, and
            // 131072 & 131071 = 0. The position runs on, so channel 1 starts where channel 0
            // stopped.
            readPos = (readPos + 1) & (noise.size() - 1);
        }
    }
    return buffer;
}

bool allFinite (const juce::AudioBuffer<float>& buffer) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* x = buffer.getReadPointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (x[i]))
                return false;
    }
    return true;
}

float peakOf (const juce::AudioBuffer<float>& buffer) noexcept
{
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
    return peak;
}

int measureImpulseDelay (BrevaneAudioProcessor& p, int numChannels, int blockLength)
{
    // With latency L the impulse sits at 4L and the search covers 4L up to 7L, so a peak at 5L
    // returns L.
    const int flush = 4 * SpectralEngine::latencySamples;
    const int total = flush + 3 * SpectralEngine::latencySamples;
    testrun::Channels in ((size_t) numChannels, std::vector<float> ((size_t) total, 0.0f));
    for (auto& ch : in)
        ch[(size_t) flush] = 1.0f;

    const auto out = testrun::processInBlocks (p, in, blockLength);
    const auto& left = out[0];
    int best = -1;
    float bestValue = 0.0f;
    for (int i = flush; i < total; ++i)
    {
        if (std::abs (left[(size_t) i]) > bestValue)
        {
            bestValue = std::abs (left[(size_t) i]);
            best = i;
        }
    }
    // A left-channel peak below half the impulse height counts as no output.
    return best < 0 || bestValue < 0.5f ? -1 : best - flush;
}
} // namespace rtrig
