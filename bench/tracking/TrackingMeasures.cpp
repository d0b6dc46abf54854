/*
 * Computes powers and level ratios of sampled signals and spectra, each result depending on the
 * arguments alone with no state kept between calls. attenuationDb filters both signals whole and
 * passes them to meanPower, while siSdrDb and bandPower accumulate their own sums. Sample indices
 * go unchecked, so stretches must lie inside the vectors they are used with.
 */
#include "TrackingMeasures.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace trackingbench
{
Stretches within (const Stretches& stretches, int from, int to)
{
    Stretches inside;
    for (const auto& s : stretches)
    {
        // Clipping {100, 500} to [200, 400) gives {200, 400}; a stretch that only touches the
        // range ends with b <= a and is dropped.
        const int a = std::max (s.start, from), b = std::min (s.end, to);
        if (b > a)
            inside.push_back ({ a, b });
    }
    return inside;
}

double meanPower (const std::vector<float>& x, const Stretches& where)
{
    // Pooled over samples, so longer stretches weigh more and overlapping ones count their shared
    // samples twice.
    double sum = 0.0;
    long count = 0;
    for (const auto& s : where)
        for (int i = s.start; i < s.end; ++i, ++count)
            sum += (double) x[(size_t) i] * x[(size_t) i];
    return count > 0 ? sum / (double) count : 0.0;
}

namespace
{
// Above 100 Hz: the gain rule never touches the bins up to 50 Hz, where rumble, traffic and
// brown noise keep much of their power, and that would hide every difference above it.
std::vector<float> highPassed (const std::vector<float>& x)
{
    // Two second-order sections in series double the slope to 24 dB per octave; they share
    // coefficients but each needs its own state.
    juce::dsp::IIR::Filter<float> first, second;
    auto c = juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, 100.0f);
    first.coefficients = c;
    second.coefficients = c;
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = second.processSample (first.processSample (x[i]));
    return y;
}
} // namespace

double attenuationDb (const std::vector<float>& in, const std::vector<float>& out, const Stretches& where)
{
    const auto a = highPassed (in), b = highPassed (out);
    // Positive when the output is quieter: half the amplitude gives about 6 dB. The floors keep
    // silence finite, and silence on both sides gives 0 dB.
    return 10.0 * std::log10 (std::max (meanPower (a, where), 1.0e-30) / std::max (meanPower (b, where), 1.0e-30));
}

double siSdrDb (const std::vector<float>& estimate, const std::vector<float>& target, const Stretches& where)
{
    double st = 0.0, ss = 0.0;
    for (const auto& s : where)
        for (int i = s.start; i < s.end; ++i)
        {
            st += (double) estimate[(size_t) i] * target[(size_t) i];
            ss += (double) target[(size_t) i] * target[(size_t) i];
        }
    // The least-squares gain from target to estimate, so a plain level change does not count as
    // error.
    const double alpha = st / std::max (ss, 1.0e-30);
    double signal = 0.0, error = 0.0;
    for (const auto& s : where)
        for (int i = s.start; i < s.end; ++i)
        {
            const double t = alpha * target[(size_t) i];
            const double e = estimate[(size_t) i] - t;
            signal += t * t;
            error += e * e;
        }
    return 10.0 * std::log10 (std::max (signal, 1.0e-30) / std::max (error, 1.0e-30));
}

double bandPower (const std::vector<float>& x, Stretch where, double lowHz, double highHz)
{
    constexpr int order = 12, n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> frame ((size_t) (2 * n));
    // Bins lie 48000 / 4096, about 11.7 Hz, apart, and only those wholly inside the band count:
    // 200 to 8000 Hz gives 18 to 682.
    const int first = (int) std::ceil (lowHz * n / rate), last = (int) std::floor (highHz * n / rate);
    double sum = 0.0;
    int frames = 0;
    // Only whole frames are taken: 6144 samples give two, fewer than 4096 give none and the result
    // 0. The sums are not normalised for window or FFT length.
    for (int start = where.start; start + n <= where.end; start += n / 2, ++frames)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < n; ++i)
            frame[(size_t) i] = x[(size_t) (start + i)] * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) n));
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int k = first; k <= last; ++k)
            sum += (double) frame[(size_t) k] * frame[(size_t) k];
    }
    return frames > 0 ? sum / frames : 0.0;
}

double medianRatioDb (const float* a, const float* b, int numBins)
{
    std::vector<double> d;
    for (int k = 0; k < numBins; ++k)
    {
        const double hz = k * rate / 2048.0;
        if (hz >= 200.0 && hz <= 8000.0)
            d.push_back (20.0 * std::log10 (std::max (a[k], 1.0e-12f) / std::max (b[k], 1.0e-12f)));
    }
    // The band starts at bin 9 (about 211 Hz), so numBins must be at least 10 for a middle element
    // to exist. An even count yields the upper of the two middle values.
    std::nth_element (d.begin(), d.begin() + (std::ptrdiff_t) (d.size() / 2), d.end());
    return d[d.size() / 2];
}
} // namespace trackingbench
