/*
 * Runs a mono take through Speex's preprocessor and moves the result back onto the input's time
 * line. Samples are scaled to 16 bits, processed in place frame by frame and scaled back; then the
 * delay is found by correlation and removed. The preprocessor state lives for one call, so its
 * noise estimate starts anew with each take.
 */
#include "SpeexReference.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>

namespace
{
// Its API takes 16-bit samples: 6 dB of headroom over full scale keeps peaks unclipped.
constexpr float toInt = 16384.0f;

// The lag (0..maxLag samples) at which `delayed` matches `original` best.
int lagOf (const std::vector<float>& original, const std::vector<float>& delayed, int maxLag)
{
    int best = 0;
    double bestScore = -1.0e300;
    const int n = (int) std::min (original.size(), delayed.size());
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double c = 0.0;
        for (int i = 0; i + lag < n; i += 4)
            c += (double) original[(size_t) i] * delayed[(size_t) (i + lag)];
        // Strictly greater, so the smallest lag wins a tie and a silent signal gives 0.
        if (c > bestScore)
        {
            bestScore = c;
            best = lag;
        }
    }
    return best;
}
} // namespace

std::vector<float> speexDenoise (const std::vector<float>& input, int sampleRate)
{
    const int frame = sampleRate / 50;
    SpeexPreprocessState* st = speex_preprocess_state_init (frame, sampleRate);
    int on = 1, off = 0, suppress = -30;
    speex_preprocess_ctl (st, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl (st, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl (st, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);

    const int n = (int) input.size();
    std::vector<float> out ((size_t) n, 0.0f);
    std::vector<spx_int16_t> buffer ((size_t) frame);
    // The last frame is filled up with zeros, and only the samples that belong to the input are
    // copied back.
    for (int pos = 0; pos < n; pos += frame)
    {
        for (int i = 0; i < frame; ++i)
        {
            const float v = pos + i < n ? input[(size_t) (pos + i)] * toInt : 0.0f;
            buffer[(size_t) i] = (spx_int16_t) std::lround (std::clamp (v, -32768.0f, 32767.0f));
        }
        speex_preprocess_run (st, buffer.data());
        for (int i = 0; i < frame && pos + i < n; ++i)
            out[(size_t) (pos + i)] = (float) buffer[(size_t) i] / toInt;
    }
    speex_preprocess_state_destroy (st);

    // Searches up to two frames, 1920 samples or 40 ms at 48 kHz.
    const int lag = lagOf (input, out, 2 * frame);
    std::vector<float> aligned ((size_t) n, 0.0f);
    // The last lag samples have no output to take and stay zero.
    for (int i = 0; i + lag < n; ++i)
        aligned[(size_t) i] = out[(size_t) (i + lag)];
    return aligned;
}
