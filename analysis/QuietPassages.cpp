#include "analysis/QuietPassages.h"

#include <algorithm>
#include <cmath>

// The search for the frames where only the noise plays.
namespace qv3cli
{
namespace
{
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

// Real noise breathes: a fan swells by a couple of dB every few seconds, traffic wanders and
// passes by. The floor is found afresh every floorStepSeconds from the frames within
// floorWindowSeconds around that moment, and followed in a straight line in between; a
// window holds at least minimumWindowFrames, so that at low sample rates (longer frames)
// its percentiles still mean something.
constexpr double floorWindowSeconds = 3.0;
constexpr double floorStepSeconds = 1.0;
constexpr int minimumWindowFrames = 32;

// Over pauses of one noise, the differences between neighbouring passages' band-level shapes
// (each frame's levels less their mean over the bands, so that a swell of the whole noise
// counts for nothing) are what the frames' own scatter explains: a variance ratio of 1 at
// most, less for long pauses. Quiet moments of music differ far more, each another chord.
constexpr double maximumVarianceRatio = 2.0;
constexpr int runWeightLimit = 4;

// A run of quiet frames is trimmed by the window's taper at each end: there a sound barely
// raised the frame's level.
constexpr int edgeTrim = BandLevelAnalyser::taperSize;

// Less quiet material than this is too little to say what the noise is.
constexpr double minimumQuietSeconds = 0.5;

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

// Each band's floor over the given frames: from a low percentile, each round takes the
// median of the frames the last floor called quiet, so the floor rises to the middle of the
// noise's own scatter and stays there; never above the bound the lowest frames set.
void settleFloors (const BandLevelAnalyser& levels, const std::vector<int>& frames, const std::vector<float>& margin,
                   float* floor)
{
    const int bands = levels.numBands();
    std::vector<float> ceiling ((size_t) bands), values;
    values.reserve (frames.size());
    for (int b = 0; b < bands; ++b)
    {
        values.clear();
        for (int f : frames)
            values.push_back (levels.level (f, b));
        ceiling[(size_t) b] = percentile (values, lowPercentile) + lowPercentileInSpreads * spreadFor (levels.binsInBand (b));
        floor[b] = std::min (ceiling[(size_t) b], percentile (values, startPercentile));
    }

    std::vector<int> quiet;
    for (int round = 0; round < floorRounds; ++round)
    {
        quiet.clear();
        for (int f : frames)
        {
            bool q = true;
            for (int b = 0; b < bands && q; ++b)
                q = levels.level (f, b) <= floor[b] + margin[(size_t) b];
            if (q)
                quiet.push_back (f);
        }
        if (quiet.empty())
            break;
        for (int b = 0; b < bands; ++b)
        {
            values.clear();
            for (int f : quiet)
                values.push_back (levels.level (f, b));
            floor[b] = std::min (ceiling[(size_t) b], percentile (values, 0.5f));
        }
    }
}

// The floor of every band at every frame (frame-major), settled afresh at steps of a few
// frames from the sounding frames around each step, and interpolated in between.
std::vector<float> localFloors (const BandLevelAnalyser& levels, const std::vector<int>& sounding,
                                const std::vector<float>& margin, double sampleRate)
{
    const int frames = levels.numFrames(), bands = levels.numBands();
    const double framesPerSecond = sampleRate / BandLevelAnalyser::hopSize;
    const int step = juce::jmax (1, (int) std::lround (floorStepSeconds * framesPerSecond));
    const int halfWindow = juce::jmax (minimumWindowFrames / 2, (int) std::lround (0.5 * floorWindowSeconds * framesPerSecond));

    // Anchors at every step and at the last frame; one without a sounding frame near it
    // (digital silence all round) takes its neighbour's floors.
    std::vector<int> anchors;
    for (int a = 0; a < frames; a += step)
        anchors.push_back (a);
    if (anchors.back() != frames - 1)
        anchors.push_back (frames - 1);
    std::vector<float> anchorFloors (anchors.size() * (size_t) bands);
    std::vector<char> valid (anchors.size(), 0);
    std::vector<int> window;
    for (size_t k = 0; k < anchors.size(); ++k)
    {
        const auto from = std::lower_bound (sounding.begin(), sounding.end(), anchors[k] - halfWindow);
        const auto to = std::upper_bound (sounding.begin(), sounding.end(), anchors[k] + halfWindow);
        if (from == to)
            continue;
        window.assign (from, to);
        settleFloors (levels, window, margin, anchorFloors.data() + k * (size_t) bands);
        valid[k] = 1;
    }
    const auto takeFrom = [&] (size_t from, size_t to)
    {
        std::copy_n (anchorFloors.data() + from * (size_t) bands, bands, anchorFloors.data() + to * (size_t) bands);
        valid[to] = 1;
    };
    for (size_t k = 1; k < anchors.size(); ++k)
        if (! valid[k] && valid[k - 1])
            takeFrom (k - 1, k);
    for (size_t k = anchors.size() - 1; k-- > 0;)
        if (! valid[k] && valid[k + 1])
            takeFrom (k + 1, k);

    std::vector<float> floors ((size_t) frames * (size_t) bands);
    for (size_t k = 0; k < anchors.size(); ++k)
    {
        const size_t n = std::min (k + 1, anchors.size() - 1);
        const int a = anchors[k], next = anchors[n];
        const float* lo = anchorFloors.data() + k * (size_t) bands;
        const float* hi = anchorFloors.data() + n * (size_t) bands;
        for (int f = a; f <= next; ++f)
        {
            const float t = next > a ? (float) (f - a) / (float) (next - a) : 0.0f;
            for (int b = 0; b < bands; ++b)
                floors[(size_t) f * (size_t) bands + (size_t) b] = lo[b] + t * (hi[b] - lo[b]);
        }
    }
    return floors;
}

using QuietRun = juce::Range<int>; // frames

// How far each run's mean band-level shape lies from the next run's, against what the
// frames' own scatter about their run's mean explains (the ratio of the two, averaged over
// the bands): about 1 for a noise, the same in every pause, and no more for one that swells,
// drifts or slowly tilts; far more for quiet moments of music, each another chord. 0 with
// fewer than two runs.
double shapeVarianceRatio (const BandLevelAnalyser& levels, const std::vector<QuietRun>& runs)
{
    int frames = 0;
    for (const auto& r : runs)
        frames += r.getLength();
    const int withinDegrees = frames - (int) runs.size();
    if (runs.size() < 2 || withinDegrees <= 0)
        return 0.0;

    const int bands = levels.numBands();
    std::vector<double> broadband ((size_t) levels.numFrames(), 0.0);
    for (const auto& r : runs)
        for (int f = r.getStart(); f < r.getEnd(); ++f)
        {
            for (int b = 0; b < bands; ++b)
                broadband[(size_t) f] += levels.level (f, b);
            broadband[(size_t) f] /= bands;
        }
    const auto shape = [&] (int f, int b) { return levels.level (f, b) - broadband[(size_t) f]; };

    double ratioSum = 0.0;
    std::vector<double> means;
    for (int b = 0; b < bands; ++b)
    {
        double within = 0.0;
        means.clear();
        for (const auto& r : runs)
        {
            double mean = 0.0;
            for (int f = r.getStart(); f < r.getEnd(); ++f)
                mean += shape (f, b);
            mean /= r.getLength();
            for (int f = r.getStart(); f < r.getEnd(); ++f)
                within += juce::square (shape (f, b) - mean);
            means.push_back (mean);
        }
        const double frameVariance = juce::jmax (1.0e-6, within / withinDegrees);

        // A difference of two means varies by the frames' variance over each run's length;
        // a long run counts as a few frames only, so that small steady differences between
        // long pauses (a noise that changes colour a little) do not weigh like chords.
        double between = 0.0;
        for (size_t i = 0; i + 1 < runs.size(); ++i)
        {
            const double expected = frameVariance * (1.0 / juce::jmin (runs[i].getLength(), runWeightLimit)
                                                     + 1.0 / juce::jmin (runs[i + 1].getLength(), runWeightLimit));
            between += juce::square (means[i + 1] - means[i]) / expected;
        }
        ratioSum += between / (double) (runs.size() - 1);
    }
    return ratioSum / bands;
}
} // namespace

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

    std::vector<float> margin ((size_t) bands);
    for (int b = 0; b < bands; ++b)
        margin[(size_t) b] = std::max (minimumMarginDb, marginInSpreads * spreadFor (levels.binsInBand (b)));
    const auto floors = localFloors (levels, sounding, margin, sampleRate);

    std::vector<int> quiet;
    for (int f : sounding)
    {
        bool q = true;
        for (int b = 0; b < bands && q; ++b)
            q = levels.level (f, b) <= floors[(size_t) f * (size_t) bands + (size_t) b] + margin[(size_t) b];
        if (q)
            quiet.push_back (f);
    }

    // Runs of consecutive quiet frames become passages.
    std::vector<QuietRun> runs;
    for (size_t i = 0; i < quiet.size();)
    {
        size_t j = i;
        while (j + 1 < quiet.size() && quiet[j + 1] == quiet[j] + 1)
            ++j;
        const auto start = (juce::int64) quiet[i] * BandLevelAnalyser::hopSize + edgeTrim;
        const auto end = (juce::int64) quiet[j] * BandLevelAnalyser::hopSize + BandLevelAnalyser::frameSize - edgeTrim;
        if (end - start >= minimumPassageSamples)
        {
            search.passages.push_back ({ start, end });
            runs.push_back ({ quiet[i], quiet[j] + 1 });
        }
        i = j + 1;
    }

    if (shapeVarianceRatio (levels, runs) > maximumVarianceRatio)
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
} // namespace qv3cli
