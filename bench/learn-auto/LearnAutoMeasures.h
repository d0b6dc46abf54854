/*
 * Scores a learned noise profile and a rendered take against known material. Word ranges become
 * the pauses between them, and ranges of that kind select the samples over which SI-SDR is summed.
 * Profiles are compared in dB over the speech range, with a median that a few odd bins cannot
 * move. Sample positions count at the fixed 48 kHz rate.
 */
#pragma once

#include "analysis/Measurements.h"
#include "render/Render.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

// What the learn-auto bench measures: CPU time, the pauses between words, SI-SDR, and how
// far one profile lies from another.
namespace learnautobench
{
using namespace qv3cli;

constexpr double rate = 48000.0;

inline double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// The gaps between words, less 30 ms at each side (the voice's release is inside the word).
inline std::vector<juce::Range<int>> pausesBetween (const std::vector<juce::Range<int>>& words, int length)
{
    const int margin = (int) (0.03 * rate);
    std::vector<juce::Range<int>> pauses;
    int from = 0;
    for (const auto& w : words)
    {
        // The margin is 1440 samples, so a gap of 2880 samples (60 ms) or less leaves nothing and
        // is dropped; no empty range is returned.
        if (w.getStart() - margin > from + margin)
            pauses.push_back ({ from + margin, w.getStart() - margin });
        from = w.getEnd();
    }
    if (length - margin > from + margin)
        pauses.push_back ({ from + margin, length - margin });
    return pauses;
}

inline double siSdrDb (const juce::AudioBuffer<float>& estimate, const juce::AudioBuffer<float>& target,
                const std::vector<juce::Range<int>>& regions)
{
    double st = 0.0, ss = 0.0;
    for (const auto& r : regions)
        for (int i = r.getStart(); i < r.getEnd(); ++i)
        {
            st += (double) estimate.getSample (0, i) * target.getSample (0, i);
            ss += (double) target.getSample (0, i) * target.getSample (0, i);
        }
    // The least-squares gain of the target within the estimate, so a plain level change costs no
    // score. The floor makes it 0 for a silent target.
    const double alpha = st / juce::jmax (ss, 1.0e-30);
    double signal = 0.0, error = 0.0;
    for (const auto& r : regions)
        for (int i = r.getStart(); i < r.getEnd(); ++i)
        {
            const double t = alpha * target.getSample (0, i);
            const double e = estimate.getSample (0, i) - t;
            signal += t * t;
            error += e * e;
        }
    return powerRatioDb (signal, error);
}

// Both profiles hold amplitudes. b must be at least as long as a, and some bin must fall within
// 200 Hz to 8 kHz.
inline double profileErrorDb (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<double> d;
    for (int k = 0; k < (int) a.size(); ++k)
    {
        const double hz = k * rate / SpectralEngine::frameSize;
        if (hz >= 200.0 && hz <= 8000.0)
            d.push_back (std::abs (20.0 * std::log10 (juce::jmax (a[(size_t) k], 1.0e-12f) / juce::jmax (b[(size_t) k], 1.0e-12f))));
    }
    std::nth_element (d.begin(), d.begin() + (std::ptrdiff_t) (d.size() / 2), d.end());
    return d[d.size() / 2];
}
} // namespace learnautobench
