/*
 * Reads an input in chunks, has the search pick out its quiet passages, cuts these down to a time
 * budget and blends them into one looping buffer. findLearningMaterial drives the steps in that
 * order: the search needs the levels of the audio already added to the analyser, and its passages
 * are sample positions in the input, by which joinPassages reads the audio again. The input must
 * therefore be able to serve earlier positions a second time. The functions that turn passages
 * into text or seconds only read them and keep no state.
 */
#include "analysis/QuietPassages.h"
#include "dsp/LearningCountdown.h"

#include <cmath>

// Turning the passages a search found into material for a learning pass, and saying what
// they were.
namespace qv3cli
{
namespace
{
// Crossfade between joined passages.
constexpr int crossfadeSamples = 256;

// Material is read in pieces of this many samples.
constexpr int readChunk = 65536;
} // namespace

juce::int64 QuietSearch::totalSamples() const noexcept
{
    juce::int64 total = 0;
    for (const auto& p : passages)
        total += p.getLength();
    return total;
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
        // The shortest length overrides the proportion, and the passage's own length overrides
        // both, so no passage ever grows. With keep at 0.5, a passage of 96000 samples from 10000
        // becomes 48000 from 34000, provided the shortest length is below that.
        const auto length = juce::jmin (p.getLength(), juce::jmax ((juce::int64) minimumPassageSamples, (juce::int64) ((double) p.getLength() * keep)));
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
    // Passage i is taken where (i + 1) * share reaches a new whole number: with a share of 0.5,
    // the second, the fourth and so on. Passages are counted here, not samples, so the budget is
    // met only roughly when their lengths differ.
    for (size_t i = 0; i < shortened.size(); ++i)
        if (std::floor ((double) (i + 1) * share) > std::floor ((double) i * share))
            chosen.push_back (shortened[i]);
    return chosen;
}

juce::AudioBuffer<float> joinPassages (const std::vector<Passage>& passages, int numChannels, const SampleReader& input)
{
    // Each passage gives up one crossfade, because its tail lies over the head of the next one, or
    // of the first for the last. Passages of 10000 and 8000 samples make 9744 + 7744 = 17488.
    juce::int64 total = 0;
    for (const auto& p : passages)
        total += p.getLength() - crossfadeSamples;
    juce::AudioBuffer<float> joined (numChannels, (int) juce::jmax ((juce::int64) 0, total));
    // Passages are added into the buffer, so it has to start from zero.
    joined.clear();
    if (total <= 0)
        return joined;

    // A quarter sine. Read backwards for the fade-out it is the matching cosine, so the squares of
    // the two gains sum to one at every sample of an overlap.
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
                // t counts from the start of the passage and x from the start of the chunk, so a
                // fade that falls across two chunks carries on where it left off.
                for (auto t = juce::jmax ((juce::int64) 0, done); t < juce::jmin (done + n, (juce::int64) crossfadeSamples); ++t)
                    x[t - done] *= fadeIn[(size_t) t];
                for (auto t = juce::jmax (done, length - crossfadeSamples); t < done + n; ++t)
                    x[t - done] *= fadeIn[(size_t) (length - 1 - t)];
            }
            // The last passage wraps round into the first.
            const int to = (int) ((at + done) % total);
            // Whatever runs past the end of the buffer goes to its start. A single passage of
            // 10000 samples has a total of 9744, so its last 256 samples land on its own first
            // 256.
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
    // Rounding to tenths comes before the split into units, so a carry reaches the minutes: 59.96
    // s is 600 tenths and reads 1:00.0, not 0:60.0. Negative times count as zero.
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
    // The first start and the last end give the span only because the passages are in order. The
    // span includes the gaps between them, the total above does not.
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

    // Only whole frames have levels, so each passage ends within the audio actually read, even if
    // reading stopped early, and joinPassages asks for nothing beyond it. On failure the material
    // is left untouched.
    const auto search = findQuietPassages (analyser, sampleRate);
    if (! search.found())
        return Status::failure (exitProcessingFailed, search.failure);

    // A pass counts eight seconds; a little more covers blocks the countdown may skip.
    material.passages = choosePassages (search.passages, sampleRate, LearningCountdown::passSeconds + 0.5);
    material.audio = joinPassages (material.passages, numChannels, input);
    return Status::success();
}
} // namespace qv3cli
