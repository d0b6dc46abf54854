#include <gtest/gtest.h>

#include "editor/EqualiserResponse.h"
#include "plugin/PluginProcessor.h"
#include "support/ProcessorRunner.h"
#include "support/Signals.h"

#include <cmath>

namespace
{
double rms (const std::vector<float>& x, size_t from)
{
    double s = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        s += (double) x[i] * x[i];
    return std::sqrt (s / (double) (x.size() - from));
}
} // namespace

// At 32 kHz a band set to 20 kHz sounds at the design limit below Nyquist; the overlay
// draws it there too, so at every bin it shows what a tone at that bin's frequency measures.
TEST (EqualiserResponse, OverlayAgreesWithTheMeasuredAudioAt32kHz)
{
    constexpr double rate = 32000.0;
    namespace id = ParameterIDs;
    BrevaneAudioProcessor p;
    testrun::setParameter (p, id::eq2En, 1.0f);
    testrun::setParameter (p, id::eq2Freq, 20000.0f);
    testrun::setParameter (p, id::eq2Gain, 12.0f);
    testrun::setParameter (p, id::eq2Q, 2.0f);
    testrun::setParameter (p, id::eq4En, 1.0f);
    testrun::setParameter (p, id::eq4Freq, 20000.0f);
    testrun::setParameter (p, id::eq4Q, 0.707f);
    p.prepareToPlay (rate, 512);

    const EqualiserResponse overlay (p.parameters, rate);
    for (int bin : { 320, 640, 880, 922, 1000 }) // 5 kHz, 10 kHz, 13.75 kHz, the 14.4 kHz limit, 15.6 kHz
    {
        const double frequency = bin * rate / 2048.0;
        p.releaseResources();
        p.prepareToPlay (rate, 512);
        const auto tone = testsignals::sine (32000, frequency, rate, 0.05f);
        const auto out = testrun::processInBlocks (p, { tone }, 512);
        const double measuredDb = 20.0 * std::log10 (rms (out[0], 16000) / rms (tone, 16000));
        EXPECT_NEAR (overlay.atBin (bin), measuredDb, 0.1) << frequency << " Hz";
    }
    EXPECT_GT (overlay.atBin (922), 8.0) << "the peak is drawn at the limit";
}
