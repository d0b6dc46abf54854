#include "render/Render.h"

#include <cstring>
#include <mutex>

namespace qv3cli
{
namespace
{
// Reading and writing in chunks of several blocks keeps file access cheap; the processor
// still sees blocks of the requested length.
constexpr int chunkTarget = 16384;

// A pass needs this much counted (non-silent) input.
constexpr double learnPassSeconds = LearningCountdown::passSeconds;

// Upper bound on material played for one pass, in passes' worth of audio: sparse material
// (mostly below the silence gate) may take several loops, but never forever.
constexpr double maxLearnPasses = 64.0;

// Fills dest from the material, looping at its end. length shrinks to where the material
// really ends when it ends early; false when it holds nothing at all.
bool readWrapped (const SampleReader& material, juce::int64& length, juce::AudioBuffer<float>& dest,
                  juce::int64& position, int numSamples)
{
    int done = 0;
    while (done < numSamples)
    {
        const int n = (int) juce::jmin ((juce::int64) (numSamples - done), length - position);
        const int got = material (dest, done, position, n);
        if (got < n)
        {
            length = position + got;
            if (length <= 0)
                return false;
        }
        done += got;
        position += got;
        if (position >= length)
            position = 0;
    }
    return true;
}
} // namespace

namespace
{
std::mutex& constructionLock()
{
    static std::mutex m;
    return m;
}
} // namespace

ProcessorInstance::ProcessorInstance()
{
    const std::lock_guard<std::mutex> lock (constructionLock());
    processor = std::make_unique<BrevaneAudioProcessor>();
}

ProcessorInstance::~ProcessorInstance()
{
    const std::lock_guard<std::mutex> lock (constructionLock());
    processor.reset();
}

BrevaneAudioProcessor& ProcessorSlot::acquire()
{
    if (instance != nullptr && resetForNextFile())
        return **instance;

    instance.reset();
    instance = std::make_unique<ProcessorInstance>();
    auto& p = **instance;
    defaults.clear();
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (const auto* value = p.parameters.getRawParameterValue (ranged->getParameterID()))
                defaults.push_back ({ ranged, value, value->load() });
    return p;
}

bool ProcessorSlot::resetForNextFile()
{
    auto& p = **instance;
    for (const auto& d : defaults)
        d.parameter->setValueNotifyingHost (d.parameter->getDefaultValue());

    // Only the exact values a new processor starts with keep the output bit for bit that of
    // a new processor (a default on a skewed range need not survive the trip through 0..1).
    for (const auto& d : defaults)
    {
        const float now = d.value->load();
        if (std::memcmp (&now, &d.initial, sizeof (float)) != 0)
            return false;
    }

    p.forgetSession();
    return true;
}

void prepareProcessor (BrevaneAudioProcessor& processor, int numChannels, double sampleRate, int blockSize)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

Status learnNoiseProfile (BrevaneAudioProcessor& processor, juce::int64 materialLength,
                          const SampleReader& material, int blockSize, juce::StringArray& warnings)
{
    if (materialLength <= 0)
        return Status::failure (exitInput, "the noise material is empty");

    auto* learn = processor.parameters.getParameter (ParameterIDs::isLearning.getParamID());
    jassert (learn != nullptr);

    // Off first, so that switching on is a change the processor's listener sees.
    learn->setValueNotifyingHost (0.0f);
    learn->setValueNotifyingHost (1.0f);

    const int numChannels = processor.getMainBusNumInputChannels();
    const double sampleRate = processor.getSampleRate();
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    const auto maxPlayed = (juce::int64) (maxLearnPasses * juce::jmax ((double) materialLength, learnPassSeconds * sampleRate));
    juce::int64 position = 0, played = 0;
    float progressAtLoopStart = processor.getLearningStatus().progress;

    // The pass counts the channels together, so one silent channel does not hold it up; it
    // only leaves that channel with the profile silence gives.
    const int learnedChannels = juce::jmin (numChannels, 2);

    for (;;)
    {
        const auto before = position;
        if (! readWrapped (material, materialLength, buffer, position, blockSize))
        {
            learn->setValueNotifyingHost (0.0f);
            return Status::failure (exitInput, "the noise material holds no audio");
        }
        processor.processBlock (buffer, midi);
        played += blockSize;

        if (! processor.getLearningStatus().learning)
            break;

        const bool wrapped = position <= before;
        if (wrapped)
        {
            const float progress = processor.getLearningStatus().progress;
            if (progress <= progressAtLoopStart)
            {
                learn->setValueNotifyingHost (0.0f);
                return Status::failure (exitProcessingFailed,
                                        "no learning pass can complete: the noise material never rises above the "
                                        "silence gate (is it silent?)");
            }
            progressAtLoopStart = progress;
        }

        if (played > maxPlayed)
        {
            learn->setValueNotifyingHost (0.0f);
            return Status::failure (exitProcessingFailed,
                                    "no learning pass completed: the noise material is almost entirely silent");
        }
    }

    learn->setValueNotifyingHost (0.0f);

    const auto status = processor.getLearningStatus();
    for (int ch = 0; ch < learnedChannels; ++ch)
        if (! status.channels[(size_t) ch].profileReady)
            return Status::failure (exitProcessingFailed, "the learning pass ended without a noise profile");

    const char* const channelNames[] = { "left", "right" };
    for (int ch = 0; ch < learnedChannels && numChannels > 1; ++ch)
        if (! status.channels[(size_t) ch].heardInPass)
            warnings.add (juce::String ("the ") + channelNames[ch]
                          + " channel's noise material never rose above the silence gate; its profile is only the "
                            "threshold of hearing, so that channel is barely noise-reduced");
    return Status::success();
}

Status renderStream (BrevaneAudioProcessor& processor, juce::int64& numSamples, const SampleReader& input,
                     const SampleWriter& output, int blockSize, const ProgressCallback& progress)
{
    const int numChannels = processor.getMainBusNumInputChannels();
    const int latency = processor.getLatencySamples();
    juce::int64 total = renderPreRoll + numSamples + latency;
    const juce::int64 delay = renderPreRoll + latency; // stream position of output sample 0

    const int chunk = blockSize * juce::jmax (1, chunkTarget / blockSize);
    juce::AudioBuffer<float> buffer (numChannels, chunk);
    juce::MidiBuffer midi;

    for (juce::int64 pos = 0; pos < total;)
    {
        const int n = (int) juce::jmin ((juce::int64) chunk, total - pos);

        // Stream = pre-roll silence, the input, then silence that flushes the latency.
        buffer.clear();
        const juce::int64 inFrom = juce::jmax (pos, (juce::int64) renderPreRoll);
        const juce::int64 inTo = juce::jmin (pos + n, renderPreRoll + numSamples);
        if (inTo > inFrom)
        {
            const int got = input (buffer, (int) (inFrom - pos), inFrom - renderPreRoll, (int) (inTo - inFrom));
            if (got < inTo - inFrom)
            {
                // The input really ends here: what follows is the latency's flush, and the
                // output stops at the same sample.
                numSamples = inFrom - renderPreRoll + juce::jmax (0, got);
                total = renderPreRoll + numSamples + latency;
            }
        }

        for (int start = 0; start < n; start += blockSize)
        {
            // A view onto the chunk: the processor works in place, no copy.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, start,
                                            juce::jmin (blockSize, n - start));
            processor.processBlock (block, midi);
        }

        // Buffer index j holds the output for input position pos + j - delay.
        const int firstOut = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, delay - pos);
        const int endOut = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, total - pos);
        if (firstOut < endOut && ! output (buffer, firstOut, endOut - firstOut))
            return Status::failure (exitOutput, "writing the output failed (disk full?)");

        pos += n;
        if (progress)
            progress ((double) pos / (double) total);
    }
    return Status::success();
}

juce::AudioBuffer<float> renderBuffer (BrevaneAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                       int blockSize)
{
    juce::AudioBuffer<float> result (input.getNumChannels(), input.getNumSamples());
    int written = 0;
    juce::int64 length = input.getNumSamples();
    const auto status = renderStream (
        processor, length, bufferReader (input),
        [&] (const juce::AudioBuffer<float>& src, int start, int n)
        {
            for (int ch = 0; ch < result.getNumChannels(); ++ch)
                result.copyFrom (ch, written, src, ch, start, n);
            written += n;
            return true;
        },
        blockSize);
    jassertquiet (status.ok() && written == input.getNumSamples());
    return result;
}
} // namespace qv3cli
