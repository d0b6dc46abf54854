#include "qv3/QuietPassages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv3cli
{
namespace
{
// Band edges in Hz: about half an octave to an octave each, over the range where voices and
// instruments put their energy. Hum below 100 Hz is steady and says nothing either way.
constexpr float bandEdgesHz[] = { 100, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000 };

// A piece of a frame this short at or under the processor's silence gate makes the frame
// useless for learning: a learning pass accumulates such frames without counting them, and
// they would pull the profile towards silence.
constexpr int silencePiece = 256;
constexpr float silenceGate = 1.0e-4f;

// A band's level over noise alone scatters like the log of a sum of exponential powers:
// about 5.6 dB for a single bin, less the more (partly independent) bins it sums. A frame is
// quiet where every band stays within this many of those spreads above its floor, or within
// minimumMarginDb where that is more (noise is rarely quite steady).
constexpr float singleBinSpreadDb = 5.57f;
constexpr float binsPerIndependentValue = 1.2f;
constexpr float marginInSpreads = 2.5f;
constexpr float minimumMarginDb = 2.0f;

// The first guess of a band's floor, before the rounds that settle it.
constexpr float startPercentile = 0.15f;
constexpr int floorRounds = 4;

// The floor never rises above where the lowest few percent of the frames put the middle of
// a steady noise. Music, or speech without pauses, reaches its lows in different bands at
// different times: without this bound the rounds would settle on a floor some of its quieter
// moments fit under in every band at once.
constexpr float lowPercentile = 0.05f;
constexpr float lowPercentileInSpreads = 1.64f; // 5 % of a normal distribution lie this far below its middle

// Over pauses of a steady noise, the differences between neighbouring passages' mean band
// levels are what the frames' own scatter explains (a variance ratio of 1 at most, less for
// long pauses); quiet moments of music differ far more from one another.
constexpr double maximumVarianceRatio = 2.0;
constexpr int runWeightLimit = 4;

// A run of quiet frames is trimmed by the window's taper at each end: there a sound barely
// raised the frame's level. What remains must hold two of the processor's analysis frames.
constexpr int edgeTrim = BandLevelAnalyser::taperSize;
constexpr int minimumPassage = 2 * SpectralEngine::frameSize;

// Less quiet material than this is too little to say what the noise is.
constexpr double minimumQuietSeconds = 0.5;

// Crossfade between joined passages.
constexpr int crossfadeSamples = 256;

// Material is read in pieces of this many samples.
constexpr int readChunk = 65536;

float percentile (std::vector<float>& values, float fraction)
{
    if (values.empty())
        return 0.0f;
    const auto index = (size_t) juce::jlimit (0, (int) values.size() - 1, (int) (fraction * (float) values.size()));
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) index, values.end());
    return values[index];
}

float spreadFor (int bins)
{
    return singleBinSpreadDb / std::sqrt (std::max (1.0f, (float) bins / binsPerIndependentValue));
}
using QuietRun = juce::Range<int>; // frames

// How far each run's mean band levels lie from the next run's, against what the frames'
// own scatter about their run's mean explains (the ratio of the two, averaged over the
// bands): about 1 for a steady noise, the same in every pause, and no more for one that
// drifts slowly; far more for quiet moments of music, each another chord. 0 with fewer than
// two runs.
double runVarianceRatio (const BandLevelAnalyser& levels, const std::vector<QuietRun>& runs)
{
    int frames = 0;
    for (const auto& r : runs)
        frames += r.getLength();
    const int withinDegrees = frames - (int) runs.size();
    if (runs.size() < 2 || withinDegrees <= 0)
        return 0.0;

    double ratioSum = 0.0;
    std::vector<double> means;
    for (int b = 0; b < levels.numBands(); ++b)
    {
        double within = 0.0;
        means.clear();
        for (const auto& r : runs)
        {
            double mean = 0.0;
            for (int f = r.getStart(); f < r.getEnd(); ++f)
                mean += levels.level (f, b);
            mean /= r.getLength();
            for (int f = r.getStart(); f < r.getEnd(); ++f)
                within += juce::square (levels.level (f, b) - mean);
            means.push_back (mean);
        }
        const double frameVariance = juce::jmax (1.0e-6, within / withinDegrees);

        // A difference of two means varies by the frames' variance over each run's length;
        // a long run counts as a few frames only, so that small steady differences between
        // long pauses (a noise that wanders a little) do not weigh like chords.
        double between = 0.0;
        for (size_t i = 0; i + 1 < runs.size(); ++i)
        {
            const double expected = frameVariance * (1.0 / juce::jmin (runs[i].getLength(), runWeightLimit)
                                                     + 1.0 / juce::jmin (runs[i + 1].getLength(), runWeightLimit));
            between += juce::square (means[i + 1] - means[i]) / expected;
        }
        ratioSum += between / (double) (runs.size() - 1);
    }
    return ratioSum / levels.numBands();
}
} // namespace

BandLevelAnalyser::BandLevelAnalyser (double sampleRate)
    : fft (transformOrder), window ((size_t) frameSize), fifo ((size_t) frameSize), work ((size_t) frameSize)
{
    static_assert (frameSize % (1 << transformOrder) == 0);
    for (int i = 0; i < frameSize; ++i)
    {
        const int fromEdge = std::min (i, frameSize - 1 - i);
        window[(size_t) i] = fromEdge >= taperSize
                                 ? 1.0f
                                 : 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * ((float) fromEdge + 0.5f) / (float) taperSize);
    }

    const double binHz = sampleRate / transformSize;
    const int lastBin = transformSize / 2;
    for (size_t b = 0; b + 1 < std::size (bandEdgesHz); ++b)
    {
        const int lo = juce::jmax (1, (int) std::lround (bandEdgesHz[b] / binHz));
        const int hi = juce::jmin (lastBin, (int) std::lround (bandEdgesHz[b + 1] / binHz));
        if (hi > lo)
            bandBins.push_back ({ lo, hi });
    }
}

void BandLevelAnalyser::add (const juce::AudioBuffer<float>& audio, int startSample, int numSamples)
{
    const int channels = audio.getNumChannels();
    const float scale = 1.0f / (float) juce::jmax (1, channels);
    for (int done = 0; done < numSamples;)
    {
        // Whole frames of a mono input are analysed where they lie.
        if (channels == 1 && fill == 0 && numSamples - done >= frameSize)
        {
            analyseFrame (audio.getReadPointer (0, startSample + done));
            done += frameSize;
            continue;
        }

        const int n = juce::jmin (numSamples - done, frameSize - fill);
        float* dest = fifo.data() + fill;
        if (channels == 1)
            juce::FloatVectorOperations::copy (dest, audio.getReadPointer (0, startSample + done), n);
        else
            juce::FloatVectorOperations::copyWithMultiply (dest, audio.getReadPointer (0, startSample + done), scale, n);
        for (int ch = 1; ch < channels; ++ch)
            juce::FloatVectorOperations::addWithMultiply (dest, audio.getReadPointer (ch, startSample + done), scale, n);
        fill += n;
        done += n;
        if (fill == frameSize)
        {
            analyseFrame (fifo.data());
            fill = 0;
        }
    }
}

void BandLevelAnalyser::analyseFrame (const float* frame)
{
    // Silent: some piece never rises above the gate. Sound rises above it within a few
    // samples, so this rarely looks at more than the start of each piece.
    bool silent = false;
    for (int p = 0; p < frameSize && ! silent; p += silencePiece)
    {
        silent = true;
        for (int i = p; i < p + silencePiece && silent; ++i)
            silent = std::abs (frame[i]) <= silenceGate;
    }
    silentFrames.push_back (silent ? 1 : 0);

    // The frame folded onto the transform's length: its transform is every n-th bin of the
    // whole frame's, each sample counted, at a fraction of the cost.
    auto* folded = work.data();
    juce::FloatVectorOperations::multiply (folded, frame, window.data(), transformSize);
    for (int at = transformSize; at < frameSize; at += transformSize)
        for (int i = 0; i < transformSize; ++i)
            folded[i] += frame[at + i] * window[(size_t) (at + i)];
    fft.performRealOnlyForwardTransform (work.data(), true);
    for (const auto& band : bandBins)
    {
        float power = 0.0f;
        for (int k = band.getStart(); k < band.getEnd(); ++k)
            power += work[(size_t) (2 * k)] * work[(size_t) (2 * k)] + work[(size_t) (2 * k + 1)] * work[(size_t) (2 * k + 1)];
        levels.push_back (10.0f * std::log10 (power + 1.0e-20f));
    }
    ++frames;
}

juce::int64 QuietSearch::totalSamples() const noexcept
{
    juce::int64 total = 0;
    for (const auto& p : passages)
        total += p.getLength();
    return total;
}

QuietSearch findQuietPassages (const BandLevelAnalyser& levels, double sampleRate)
{
    QuietSearch search;
    const int frames = levels.numFrames(), bands = levels.numBands();
    const auto suggestion = juce::String ("; learn from a noise recording (--learn FILE) or from a stretch of the file "
                                          "that holds only noise (--learn-range START END)");

    std::vector<int> sounding; // frames clear of digital silence
    for (int f = 0; f < frames; ++f)
        if (! levels.touchesSilence (f))
            sounding.push_back (f);
    if (sounding.empty() || bands == 0)
    {
        search.failure = juce::String ("no quiet passage to learn the noise from: ")
                         + (frames == 0 ? "the file is shorter than one analysis frame ("
                                              + juce::String (BandLevelAnalyser::frameSize) + " samples)"
                                        : juce::String ("the file holds nothing above digital silence"))
                         + suggestion;
        return search;
    }

    std::vector<float> floor ((size_t) bands), ceiling ((size_t) bands), margin ((size_t) bands), values;
    for (int b = 0; b < bands; ++b)
    {
        values.clear();
        for (int f : sounding)
            values.push_back (levels.level (f, b));
        const float spread = spreadFor (levels.binsInBand (b));
        ceiling[(size_t) b] = percentile (values, lowPercentile) + lowPercentileInSpreads * spread;
        floor[(size_t) b] = std::min (ceiling[(size_t) b], percentile (values, startPercentile));
        margin[(size_t) b] = std::max (minimumMarginDb, marginInSpreads * spread);
    }

    const auto isQuiet = [&] (int f)
    {
        for (int b = 0; b < bands; ++b)
            if (levels.level (f, b) > floor[(size_t) b] + margin[(size_t) b])
                return false;
        return true;
    };

    // Each round takes the median of the frames the last floor called quiet; starting low,
    // the floor rises to the middle of the noise's own scatter and stays there.
    std::vector<int> quiet;
    for (int round = 0; round < floorRounds; ++round)
    {
        quiet.clear();
        for (int f : sounding)
            if (isQuiet (f))
                quiet.push_back (f);
        if (quiet.empty())
            break;
        for (int b = 0; b < bands; ++b)
        {
            values.clear();
            for (int f : quiet)
                values.push_back (levels.level (f, b));
            floor[(size_t) b] = std::min (ceiling[(size_t) b], percentile (values, 0.5f));
        }
    }

    quiet.clear();
    for (int f : sounding)
        if (isQuiet (f))
            quiet.push_back (f);

    // Runs of consecutive quiet frames become passages.
    std::vector<QuietRun> runs;
    for (size_t i = 0; i < quiet.size();)
    {
        size_t j = i;
        while (j + 1 < quiet.size() && quiet[j + 1] == quiet[j] + 1)
            ++j;
        const auto start = (juce::int64) quiet[i] * BandLevelAnalyser::hopSize + edgeTrim;
        const auto end = (juce::int64) quiet[j] * BandLevelAnalyser::hopSize + BandLevelAnalyser::frameSize - edgeTrim;
        if (end - start >= minimumPassage)
        {
            search.passages.push_back ({ start, end });
            runs.push_back ({ quiet[i], quiet[j] + 1 });
        }
        i = j + 1;
    }

    if (runVarianceRatio (levels, runs) > maximumVarianceRatio)
    {
        search.failure = "no usable quiet passage to learn the noise from: the quietest passages differ from one "
                         "another like quiet moments of music, not like a steady noise (music or speech throughout?)"
                         + suggestion;
        search.passages.clear();
        return search;
    }

    const double seconds = (double) search.totalSamples() / sampleRate;
    if (seconds < minimumQuietSeconds)
    {
        search.failure = "no usable quiet passage to learn the noise from: "
                         + (search.passages.empty() ? juce::String ("the sound never pauses long enough")
                                                    : "only " + juce::String (seconds, 2) + " s of pauses, at least "
                                                          + juce::String (minimumQuietSeconds, 1) + " s are needed")
                         + " (music or speech throughout, or too short a file?)" + suggestion;
        search.passages.clear();
    }
    return search;
}

std::vector<Passage> choosePassages (const std::vector<Passage>& passages, double sampleRate, double budgetSeconds)
{
    const auto budget = (juce::int64) (budgetSeconds * sampleRate);
    juce::int64 total = 0;
    for (const auto& p : passages)
        total += p.getLength();
    if (total <= budget)
        return passages;

    // Every passage shortened in proportion, around its middle, but none below the shortest
    // a passage may be.
    const double keep = (double) budget / (double) total;
    std::vector<Passage> shortened;
    juce::int64 kept = 0;
    for (const auto& p : passages)
    {
        const auto length = juce::jmin (p.getLength(), juce::jmax ((juce::int64) minimumPassage, (juce::int64) ((double) p.getLength() * keep)));
        const auto start = p.getStart() + (p.getLength() - length) / 2;
        shortened.push_back ({ start, start + length });
        kept += length;
    }

    // Still too much (many passages at the shortest length): an even share of them, so they
    // still span the file.
    if (kept <= budget)
        return shortened;
    const double share = (double) budget / (double) kept;
    std::vector<Passage> chosen;
    for (size_t i = 0; i < shortened.size(); ++i)
        if (std::floor ((double) (i + 1) * share) > std::floor ((double) i * share))
            chosen.push_back (shortened[i]);
    return chosen;
}

juce::AudioBuffer<float> joinPassages (const std::vector<Passage>& passages, int numChannels, const SampleReader& input)
{
    juce::int64 total = 0;
    for (const auto& p : passages)
        total += p.getLength() - crossfadeSamples;
    juce::AudioBuffer<float> joined (numChannels, (int) juce::jmax ((juce::int64) 0, total));
    joined.clear();
    if (total <= 0)
        return joined;

    std::vector<float> fadeIn ((size_t) crossfadeSamples);
    for (int i = 0; i < crossfadeSamples; ++i)
        fadeIn[(size_t) i] = std::sin (juce::MathConstants<float>::halfPi * ((float) i + 0.5f) / (float) crossfadeSamples);

    juce::AudioBuffer<float> piece (numChannels, readChunk);
    juce::int64 at = 0; // where the passage starts in the joined material
    for (const auto& p : passages)
    {
        const auto length = p.getLength();
        for (juce::int64 done = 0; done < length;)
        {
            const int n = (int) juce::jmin ((juce::int64) readChunk, length - done);
            input (piece, 0, p.getStart() + done, n);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto* x = piece.getWritePointer (ch);
                for (auto t = juce::jmax ((juce::int64) 0, done); t < juce::jmin (done + n, (juce::int64) crossfadeSamples); ++t)
                    x[t - done] *= fadeIn[(size_t) t];
                for (auto t = juce::jmax (done, length - crossfadeSamples); t < done + n; ++t)
                    x[t - done] *= fadeIn[(size_t) (length - 1 - t)];
            }
            // The last passage wraps round into the first.
            const int to = (int) ((at + done) % total);
            const int first = (int) juce::jmin ((juce::int64) n, total - to);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                joined.addFrom (ch, to, piece, ch, 0, first);
                if (first < n)
                    joined.addFrom (ch, 0, piece, ch, first, n - first);
            }
            done += n;
        }
        at += length - crossfadeSamples;
    }
    return joined;
}

juce::String formatClockTime (double seconds)
{
    const auto tenths = (juce::int64) std::llround (juce::jmax (0.0, seconds) * 10.0);
    const auto hours = tenths / 36000, minutes = (tenths / 600) % 60;
    const auto secondsPart = juce::String ((double) (tenths % 600) / 10.0, 1).paddedLeft ('0', 4);
    if (hours > 0)
        return juce::String (hours) + ":" + juce::String (minutes).paddedLeft ('0', 2) + ":" + secondsPart;
    return juce::String (minutes) + ":" + secondsPart;
}

juce::String describePassages (const std::vector<Passage>& passages, double sampleRate)
{
    juce::int64 total = 0;
    for (const auto& p : passages)
        total += p.getLength();
    auto text = juce::String ((double) total / sampleRate, 1) + " s in " + juce::String ((int) passages.size())
                + (passages.size() == 1 ? " passage" : " passages");
    if (! passages.empty())
        text << " between " << formatClockTime ((double) passages.front().getStart() / sampleRate) << " and "
             << formatClockTime ((double) passages.back().getEnd() / sampleRate);
    return text;
}

std::vector<std::pair<double, double>> passageSeconds (const std::vector<Passage>& passages, double sampleRate)
{
    std::vector<std::pair<double, double>> seconds;
    for (const auto& p : passages)
        seconds.emplace_back ((double) p.getStart() / sampleRate, (double) p.getEnd() / sampleRate);
    return seconds;
}

Status findLearningMaterial (juce::int64 length, double sampleRate, int numChannels, const SampleReader& input,
                             LearningMaterial& material)
{
    BandLevelAnalyser analyser (sampleRate);
    juce::AudioBuffer<float> chunk (numChannels, readChunk);
    for (juce::int64 pos = 0; pos < length;)
    {
        const int n = (int) juce::jmin ((juce::int64) readChunk, length - pos);
        const int got = input (chunk, 0, pos, n);
        if (got > 0)
            analyser.add (chunk, 0, got);
        if (got < n)
            break; // a damaged file's audio ends before its header says
        pos += n;
    }

    const auto search = findQuietPassages (analyser, sampleRate);
    if (! search.found())
        return Status::failure (exitProcessingFailed, search.failure);

    // A pass counts eight seconds; a little more covers blocks the countdown may skip.
    material.passages = choosePassages (search.passages, sampleRate, LearningCountdown::passSeconds + 0.5);
    material.audio = joinPassages (material.passages, numChannels, input);
    return Status::success();
}
} // namespace qv3cli
