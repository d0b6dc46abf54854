#pragma once

#include "audiofiles/SampleStream.h"
#include "audiofiles/Status.h"
#include "dsp/SpectralEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <utility>
#include <vector>

// Finding the passages of a recording where only its noise plays (the pauses between
// phrases), so that a file can learn its noise from itself, and joining them into material
// for a learning pass.
namespace qv3cli
{
using Passage = juce::Range<juce::int64>; // samples of the input

// The shortest passage worth learning from: two of the processor's analysis frames.
constexpr int minimumPassageSamples = 2 * SpectralEngine::frameSize;

// Level of each of a few frequency bands, frame by frame: back-to-back 2048-sample frames of
// the channels' mean under a window flat but for short cosine tapers, so that every sample
// but those near a frame's edge counts fully, seen at a quarter of the frequency
// resolution (94 Hz bins at 48 kHz); and whether a frame touches digital silence.
// The audio is offered in pieces of any length, in order.
class BandLevelAnalyser
{
public:
    static constexpr int frameSize = 2048;
    static constexpr int hopSize = frameSize;
    static constexpr int taperSize = 256;
    static constexpr int transformOrder = 9;
    static constexpr int transformSize = 1 << transformOrder;

    explicit BandLevelAnalyser (double sampleRate);

    void add (const juce::AudioBuffer<float>& audio, int startSample, int numSamples);

    int numBands() const noexcept { return (int) bandBins.size(); }
    int numFrames() const noexcept { return frames; }
    // Band b of frame f, in dB of the transform's power.
    float level (int frame, int band) const noexcept { return levels[(size_t) (frame * numBands() + band)]; }
    bool touchesSilence (int frame) const noexcept { return silentFrames[(size_t) frame] != 0; }
    // Transform bins a band sums: its level fluctuates the less, the more it has.
    int binsInBand (int band) const noexcept { return bandBins[(size_t) band].getLength(); }

private:
    void analyseFrame (const float* frame);

    juce::dsp::FFT fft;
    std::vector<float> window, fifo, work;
    std::vector<juce::Range<int>> bandBins;
    int fill = 0;
    int frames = 0;
    std::vector<float> levels;
    std::vector<unsigned char> silentFrames;
};

// What a search found: the quiet passages in order, or why there is none to learn from.
struct QuietSearch
{
    std::vector<Passage> passages;
    juce::String failure; // empty when passages were found

    bool found() const noexcept { return failure.isEmpty(); }
    juce::int64 totalSamples() const noexcept;
};

// The frames whose every band lies within the spread of the file's own noise floor there,
// in runs long enough for whole analysis frames, trimmed away from whatever is not quiet.
// The floor of each band is local, a few seconds wide, so that it follows a noise that
// swells and ebbs: the median of the quiet frames' levels around each moment, found by a
// few rounds from a low percentile. Frames touching digital silence are never quiet. The
// runs must differ from one another in their band-level shape, the broadband level taken
// out, no more than the frames' own scatter explains, as the pauses of one noise do.
QuietSearch findQuietPassages (const BandLevelAnalyser& levels, double sampleRate);

// At most about budgetSeconds of the passages, spread over all of them (each kept around
// its middle, farthest from what surrounds it).
std::vector<Passage> choosePassages (const std::vector<Passage>& passages, double sampleRate, double budgetSeconds);

// The passages read from the input and joined end to end with short equal-power
// crossfades, the last one fading into the first, so the material loops seamlessly.
juce::AudioBuffer<float> joinPassages (const std::vector<Passage>& passages, int numChannels, const SampleReader& input);

// "6.4 s in 23 passages between 0:00.8 and 3:12.0"
juce::String describePassages (const std::vector<Passage>& passages, double sampleRate);

// The passages as [start, end] pairs of seconds.
std::vector<std::pair<double, double>> passageSeconds (const std::vector<Passage>& passages, double sampleRate);

// "3:12.0", or "1:02:03.5" from an hour on.
juce::String formatClockTime (double seconds);

// The whole job for a file: analyses the input (read in order, once), finds its quiet
// passages, and joins the ones chosen for a learning pass. On failure the status says why
// and suggests the other ways to learn.
struct LearningMaterial
{
    juce::AudioBuffer<float> audio;
    std::vector<Passage> passages; // those joined into audio
};
Status findLearningMaterial (juce::int64 length, double sampleRate, int numChannels, const SampleReader& input,
                             LearningMaterial& material);
} // namespace qv3cli
