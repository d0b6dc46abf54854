#pragma once

#include <vector>

// The adaptive preprocessor of Debian's libspeexdsp (denoise on, 30 dB of suppression, no
// gain control), run over mono samples in its own frames of 20 ms. Its output is aligned
// with the input again (the lag found by correlation), so it can be measured like ours.
std::vector<float> speexDenoise (const std::vector<float>& input, int sampleRate);
