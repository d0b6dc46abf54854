#pragma once

#include "audiofiles/SampleStream.h"
#include "audiofiles/Status.h"
#include "plugin/PluginProcessor.h"

#include <memory>
#include <vector>

namespace qv3cli
{
// A processor of its own for one render. Several render threads may build theirs at the same
// time, but building one is not safe to run concurrently throughout (transform plans, the
// framework's timer registry, listener lists): construction and destruction take one lock.
// Rendering itself runs unlocked.
class ProcessorInstance
{
public:
    ProcessorInstance();
    ~ProcessorInstance();

    BrevaneAudioProcessor& operator*() const noexcept { return *processor; }
    BrevaneAudioProcessor* operator->() const noexcept { return processor.get(); }

private:
    std::unique_ptr<BrevaneAudioProcessor> processor;

    JUCE_DECLARE_NON_COPYABLE (ProcessorInstance)
};

// The processor one render thread uses for file after file, handed out each time in the state
// a new one starts in. The first file builds it; every later one resets the previous file's
// processor (each parameter back to its default, no noise profile, no pending request), and
// prepareProcessor then clears all signal state. Building a processor costs far more than
// rendering a short file: its learning history alone is megabytes that a new one must take
// from the system and clear. Should a reset ever miss a parameter's exact default value, a
// new processor is built instead.
class ProcessorSlot
{
public:
    ProcessorSlot() = default;

    BrevaneAudioProcessor& acquire();

private:
    struct Default
    {
        juce::RangedAudioParameter* parameter;
        const std::atomic<float>* value; // what the processor reads
        float initial;
    };

    bool resetForNextFile();

    std::unique_ptr<ProcessorInstance> instance;
    std::vector<Default> defaults;

    JUCE_DECLARE_NON_COPYABLE (ProcessorSlot)
};

// Sets the processor up the way a host does before playback: the matching mono or stereo
// layout, offline rendering, then prepareToPlay.
void prepareProcessor (BrevaneAudioProcessor& processor, int numChannels, double sampleRate, int blockSize);

// Plays noise-only material through a learning pass, exactly as a host would: switches the
// "Learn" parameter on and processes blocks until the pass ends (for all channels at once).
// Material shorter than a pass is looped. Fails when no pass can complete (silent material)
// or the pass ends without a profile. Material that ends before materialLength (a damaged
// file) is looped where it really ends. Channels whose material was silent throughout are
// listed in warnings. Leaves the parameter off, like the editor does at the end of a pass.
Status learnNoiseProfile (BrevaneAudioProcessor& processor, juce::int64 materialLength,
                          const SampleReader& material, int blockSize, juce::StringArray& warnings);

// Silence played before the input: the overlap-add reaches full strength only where four
// frames overlap, so without it the first 1536 output samples would fade in. With it the
// output equals the input (stages off) from the very first sample.
constexpr int renderPreRoll = SpectralEngine::frameSize - SpectralEngine::hopSize;

// Renders numSamples samples of input through the prepared processor in blocks of
// blockSize samples: the pre-roll, the input, then silence that flushes the processor's
// latency; the pre-roll and latency are dropped from the output, so the written output is
// sample-aligned with the input and exactly as long. Input that ends early (the reader
// supplies fewer samples than asked) ends the output at the same sample; numSamples then
// holds the length really rendered.
Status renderStream (BrevaneAudioProcessor& processor, juce::int64& numSamples, const SampleReader& input,
                     const SampleWriter& output, int blockSize, const ProgressCallback& progress = {});

// Whole-buffer render in memory, for tests, the demo and benchmarks.
juce::AudioBuffer<float> renderBuffer (BrevaneAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                       int blockSize);
} // namespace qv3cli
