#include "apps/CliTestSupport.h"
#include "render/ParameterSettings.h"
#include "render/Render.h"

#include <cstring>

// A render thread's processor serves file after file; whatever one file leaves in it must
// not reach the next: each render on the reused processor equals that of a new one, bit for bit.
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

juce::AudioBuffer<float> hissThenTone()
{
    auto b = clitest::noiseBuffer (2, (int) (1.5 * rate), 0.003f, 7);
    for (int i = (int) (0.5 * rate); i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            b.addSample (ch, i, 0.3f * (float) std::sin (0.07 * i + ch));
    return b;
}

// What a file's render does with a processor: layout and rate, settings, maybe a learning
// pass on the lead-in, then the render.
juce::AudioBuffer<float> renderFile (BrevaneAudioProcessor& p, const juce::AudioBuffer<float>& input, bool learn)
{
    qv3cli::prepareProcessor (p, 2, rate, block);
    EXPECT_TRUE (qv3cli::applyParameterSettings (p.parameters, { { "nrEnabled", "1" }, { "resoEnabled", "1" } }).ok());
    if (learn)
    {
        juce::StringArray warnings;
        EXPECT_TRUE (qv3cli::learnNoiseProfile (p, (juce::int64) (0.5 * rate), qv3cli::bufferReader (input), block, warnings).ok());
        p.prepareToPlay (rate, block);
    }
    return qv3cli::renderBuffer (p, input, block);
}

// A previous file at its messiest: another layout and rate, a learned profile, every other
// parameter moved, delta on, signal in every stage.
void leaveItMessy (BrevaneAudioProcessor& p)
{
    qv3cli::prepareProcessor (p, 1, 44100.0, 300);
    auto loud = clitest::noiseBuffer (1, 44100, 0.2f, 3);
    juce::StringArray warnings;
    ASSERT_TRUE (qv3cli::learnNoiseProfile (p, loud.getNumSamples(), qv3cli::bufferReader (loud), 300, warnings).ok());
    for (auto* parameter : p.getParameters())
        if (parameter != p.parameters.getParameter (ParameterIDs::isLearning.getParamID()))
            parameter->setValueNotifyingHost (0.37f);
    p.leftEngine.deltaEnabled.store (true);
    juce::MidiBuffer midi;
    for (int start = 0; start + 300 <= loud.getNumSamples(); start += 300)
    {
        juce::AudioBuffer<float> view (loud.getArrayOfWritePointers(), 1, start, 300);
        p.processBlock (view, midi);
    }
    ASSERT_TRUE (p.leftEngine.profileReady.load());
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

TEST (ProcessorSlot, ReusedProcessorRendersLikeANewOne)
{
    const auto input = hissThenTone();
    for (const bool learn : { false, true })
    {
        qv3cli::ProcessorSlot slot;
        auto& used = slot.acquire();
        leaveItMessy (used);

        auto& reused = slot.acquire();
        // Reused rather than rebuilt: the reset reaches every parameter's exact default.
        EXPECT_EQ (&reused, &used);
        const auto out = renderFile (reused, input, learn);

        qv3cli::ProcessorInstance fresh;
        EXPECT_TRUE (identical (out, renderFile (*fresh, input, learn))) << (learn ? "with" : "without") << " learning";
    }
}
