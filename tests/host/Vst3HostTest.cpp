/*
 * Loads the built bundle through JUCE's hosting and checks what a host can see of it: description,
 * program list, parameters, bus layouts and latency, then the audio itself. The audio tests set
 * parameters through the host interface, prepare, feed seeded noise or hum block by block, and
 * compare output with input. Several address parameters by index, so they depend on the order that
 * the parameter table test pins down. Output lags input by 2560 samples, which the
 * sample-by-sample and hum comparisons allow for.
 */
#include <gtest/gtest.h>

#include "host/HostedPlugin.h"
#include "signals/NoiseSignals.h"
#include "signals/ResonanceSignals.h"

#include <complex>

// Limits the JUCE header to the VST3 declarations. Without it the SDK's source files would be
// compiled here as well, defining again what the JUCE module already contains.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

// The built VST3 bundle, loaded the way a host loads it.
TEST (Vst3Host, IdentityAsTheHostSeesIt)
{
    const auto desc = hostedplugin::describe();
    EXPECT_EQ (desc.name, "QV-3");
    EXPECT_EQ (desc.manufacturerName, "Velmarine");
    EXPECT_EQ (desc.version, "1.0.0");
    EXPECT_EQ (desc.category, "Fx|Restoration");
    EXPECT_EQ (desc.pluginFormatName, "VST3");
    EXPECT_FALSE (desc.isInstrument);

    auto plugin = hostedplugin::create (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (plugin->getName(), "QV-3");
}

namespace
{
// The component's program list, read through the VST3 unit interface as validators and hosts
// that list programs read it (JUCE's own host only lists programs behind a program parameter).
struct ProgramListReader : juce::ExtensionsVisitor
{
    // getExtensions calls this for a VST3 instance. If the component does not offer the unit
    // interface, names stays empty and the comparison in the test fails.
    void visitVST3Client (const VST3Client& client) override
    {
        Steinberg::Vst::IUnitInfo* units = nullptr;
        auto* component = client.getIComponentPtr();
        if (component == nullptr
            || component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units) != Steinberg::kResultOk)
            return;

        for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
        {
            Steinberg::Vst::ProgramListInfo info {};
            if (units->getProgramListInfo (list, info) != Steinberg::kResultOk)
                continue;
            for (Steinberg::int32 k = 0; k < info.programCount; ++k)
            {
                Steinberg::Vst::String128 name {};
                // A refused name still adds an entry, so the failure shows in the list instead of
                // shortening it. The cast lets JUCE read the SDK's UTF-16 array.
                names.add (units->getProgramName (info.id, k, name) == Steinberg::kResultOk
                               ? juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name))
                               : juce::String ("<error>"));
            }
        }
        // A successful queryInterface hands over a counted reference, which has to be given back
        // here.
        units->release();
    }

    juce::StringArray names;
};
} // namespace

TEST (Vst3Host, TheOneProgramHasAName)
{
    auto plugin = hostedplugin::create (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    ProgramListReader reader;
    plugin->getExtensions (reader);
    EXPECT_EQ (reader.names, juce::StringArray ("Default"));
}

TEST (Vst3Host, ParametersInOrderWithNamesAndDefaults)
{
    struct Row { const char* name; float min, max, interval, skew, defaultValue; };
    const Row rows[] = {
        { "Noise Amount", 0, 1, 0.01f, 1, 1 },           { "Output Gain", -24, 24, 0.1f, 1, 0 },
        { "Learn", 0, 1, 1, 1, 0 },                      { "Noise Enabled", 0, 1, 1, 1, 0 },
        { "EQ Band1 Enable", 0, 1, 1, 1, 0 },            { "EQ Band1 Type", 0, 1, 1, 1, 0 },
        { "EQ Band1 Freq", 20, 20000, 0.1f, 0.3f, 100 }, { "EQ Band1 Gain", -18, 18, 0.1f, 1, 0 },
        { "EQ Band1 Q", 0.1f, 10, 0.01f, 0.35f, 0.707f }, { "EQ Band2 Enable", 0, 1, 1, 1, 0 },
        { "EQ Band2 Freq", 20, 20000, 0.1f, 0.3f, 1000 }, { "EQ Band2 Gain", -18, 18, 0.1f, 1, 0 },
        { "EQ Band2 Q", 0.1f, 10, 0.01f, 0.35f, 1 },     { "EQ Band3 Enable", 0, 1, 1, 1, 0 },
        { "EQ Band3 Freq", 20, 20000, 0.1f, 0.3f, 2000 }, { "EQ Band3 Gain", -18, 18, 0.1f, 1, 0 },
        { "EQ Band3 Q", 0.1f, 10, 0.01f, 0.35f, 1 },     { "EQ Band4 Enable", 0, 1, 1, 1, 0 },
        { "EQ Band4 Type", 0, 1, 1, 1, 0 },              { "EQ Band4 Freq", 20, 20000, 0.1f, 0.3f, 8000 },
        { "EQ Band4 Gain", -18, 18, 0.1f, 1, 0 },        { "EQ Band4 Q", 0.1f, 10, 0.01f, 0.35f, 0.707f },
        { "Resonance Enabled", 0, 1, 1, 1, 0 },          { "Resonance Amount", 0, 1, 0.01f, 1, 0.5f },
        { "Resonance Low Freq", 20, 20000, 1, 0.3f, 200 }, { "Resonance High Freq", 20, 20000, 1, 0.3f, 8000 },
        { "Artifact Guard", 0, 1, 1, 1, 0 },            { "Noise Tracking", 0, 1, 1, 1, 0 },
        { "Hum Removal", 0, 1, 1, 1, 0 },               { "Resonance Tracking", 0, 1, 1, 1, 0 },
    };

    auto plugin = hostedplugin::create (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();

    // 30 of the plug-in's own plus the bypass parameter the wrapper adds for the host.
    ASSERT_EQ (params.size(), 31);
    for (int i = 0; i < 30; ++i)
    {
        const auto& r = rows[i];
        EXPECT_EQ (params[i]->getName (100), r.name) << i;
        // Rebuilds the host's 0 to 1 scale from plain units; a skew below 1 widens the low end.
        // For EQ Band1 Freq, 100 lies (100 - 20) / 19980 = 0.004 of the way up, and 0.004 to the
        // power 0.3 gives about 0.19.
        const juce::NormalisableRange<float> range (r.min, r.max, r.interval, r.skew);
        // Defaults are snapped to their interval (a Q of 0.707 becomes 0.71).
        const float expected = range.convertTo0to1 (range.snapToLegalValue (r.defaultValue));
        EXPECT_NEAR (params[i]->getDefaultValue(), expected, 1e-4f) << r.name;
        EXPECT_NEAR (params[i]->getValue(), expected, 1e-4f) << r.name;
    }
    // The wrapper's parameter comes last, so the plug-in's own keep indices 0 to 29.
    EXPECT_EQ (params[30]->getName (100), "Bypass");
}

TEST (Vst3Host, AcceptedAndRefusedLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    // Matching input and output is necessary but not enough: mono and stereo pass, while 5.1 on
    // both sides is refused.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    auto plugin = hostedplugin::create (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

class Vst3HostRate : public ::testing::TestWithParam<double> {};

// The latency is fixed in samples, not in time: 2560 samples last about 58 ms at 44100 Hz and 27
// ms at 96000 Hz.
TEST_P (Vst3HostRate, LatencyIs2560AndTailIsZero)
{
    auto plugin = hostedplugin::create (GetParam(), 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (GetParam(), 512);
    hostedplugin::pumpMessages();
    EXPECT_EQ (plugin->getLatencySamples(), 2560);
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Rates, Vst3HostRate, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST (Vst3Host, AudioThroughTheWrapperIsDelayedBy2560)
{
    // 333 does not divide the 2560-sample latency, so the delay has to hold across uneven block
    // boundaries. The 10240 samples make 30 full blocks and a last one of 250.
    auto plugin = hostedplugin::create (48000.0, 333);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 333);

    const int total = 4 * 2560;
    juce::Random rng (5);
    std::vector<float> in ((size_t) total), out ((size_t) total);
    for (auto& s : in)
        s = rng.nextFloat() * 0.5f - 0.25f;

    juce::AudioBuffer<float> buffer (2, 333);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < total; pos += 333)
    {
        const int n = juce::jmin (333, total - pos);
        // The final true keeps the existing allocation when the last, shorter block shrinks the
        // buffer.
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, in.data() + pos, n);
        plugin->processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out.begin() + pos);
    }

    for (int i = 0; i < 2560; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;
    // The 2048 samples after the latency are left unchecked. From 4608 on, each output sample is
    // compared with the input 2560 samples earlier, scaled by 0.9995.
    for (int i = 2560 + 2048; i < total; ++i)
        ASSERT_NEAR (out[(size_t) i], in[(size_t) (i - 2560)] * 0.9995f, 1e-4f) << i;
    plugin->releaseResources();
}

// The Hum Removal switch as a host sets it: 50 Hz hum with odd harmonics over a little noise,
// through the wrapper, is removed with the switch on and passes with it off.
TEST (Vst3Host, HumRemovalSwitchRemovesHum)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const int total = (int) (5.0 * rate);
    juce::Random rng (7);
    std::vector<float> in ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        const double p = juce::MathConstants<double>::twoPi * 50.0 * i / rate;
        in[(size_t) i] = (float) (0.1 * std::sin (p) + 0.05 * std::sin (3.0 * p + 1.0) + 0.03 * std::sin (5.0 * p + 2.0))
                         + 0.002f * (rng.nextFloat() - 0.5f);
    }

    // Amplitude at 50 Hz over the last second of the input's own timing (the output is 2560
    // samples late).
    const auto level50 = [&] (const std::vector<float>& x, int offset) {
        std::complex<double> sum = 0.0;
        // The window is 48000 samples, from 189440 up to 237440, so reading the output at an
        // offset of 2560 ends exactly on its last sample.
        const int from = total - (int) rate - 2560;
        for (int i = from; i < total - 2560; ++i)
            sum += (double) x[(size_t) (i + offset)] * std::polar (1.0, -juce::MathConstants<double>::twoPi * 50.0 * i / rate);
        // The window holds 50 whole cycles of 50 Hz, so the harmonics at 150 and 250 Hz cancel out
        // of the sum. Dividing by half the sample count turns it into an amplitude, about 0.1 for
        // the input.
        return 2.0 * std::abs (sum) / rate;
    };

    for (bool on : { false, true })
    {
        // A fresh instance for each setting keeps the first pass from leaving anything behind for
        // the second.
        auto plugin = hostedplugin::create (rate, block);
        ASSERT_NE (plugin, nullptr);
        juce::AudioProcessorParameter* hum = nullptr;
        for (auto* p : plugin->getParameters())
            if (p->getName (64) == "Hum Removal")
                hum = p;
        ASSERT_NE (hum, nullptr);
        hum->setValueNotifyingHost (on ? 1.0f : 0.0f);
        plugin->prepareToPlay (rate, block);

        std::vector<float> out ((size_t) total);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int pos = 0; pos < total; pos += block)
        {
            const int n = juce::jmin (block, total - pos);
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, in.data() + pos, n);
            plugin->processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + pos);
        }
        plugin->releaseResources();

        // Both levels cover the same stretch of signal. More than 30 dB down means the 0.1 hum
        // ends below about 0.0032.
        const double down = 20.0 * std::log10 (level50 (in, 0) / level50 (out, 2560));
        if (on)
            EXPECT_GT (down, 30.0);
        else
            EXPECT_NEAR (down, 0.0, 0.1);
    }
}

// The Noise Tracking switch as a host sets it: with nothing learned, noise reduction acts on
// noise alone once the switch is on, and leaves it as it was while the switch is off.
TEST (Vst3Host, NoiseTrackingSwitchReducesWithNothingLearned)
{
    for (bool tracking : { false, true })
    {
        SCOPED_TRACE (tracking);
        auto plugin = hostedplugin::create (48000.0, 512);
        ASSERT_NE (plugin, nullptr);
        const auto& params = plugin->getParameters();
        ASSERT_EQ (params[27]->getName (100), "Noise Tracking");
        params[3]->setValueNotifyingHost (1.0f); // nrEnabled
        params[27]->setValueNotifyingHost (tracking ? 1.0f : 0.0f);
        plugin->prepareToPlay (48000.0, 512);

        // The seed restarts in each pass, so both settings hear identical noise.
        juce::Random rng (9);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double in = 0.0, out = 0.0;
        for (int block = 0; block < 375; ++block) // 4 s
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, 0.02f * (rng.nextFloat() - 0.5f));
            // The first 250 blocks, about 2.7 s, are left for settling; the remaining 125 are
            // measured.
            const bool measured = block >= 250;
            // Input energy must be summed before processBlock, which overwrites the buffer. The
            // two sums are not aligned for latency; steady noise makes their ratio meaningful
            // anyway.
            for (int i = 0; measured && i < 512; ++i)
                in += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
            plugin->processBlock (buffer, midi);
            for (int i = 0; measured && i < 512; ++i)
                out += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
        }
        // These are energies, hence 10 rather than 20: 12 dB means less than about a sixteenth
        // remains.
        const double reductionDb = 10.0 * std::log10 (in / out);
        if (tracking)
            EXPECT_GT (reductionDb, 12.0);
        else
            EXPECT_NEAR (reductionDb, 0.0, 0.2);
        plugin->releaseResources();
    }
}


// The host switches Resonance Tracking like any parameter, and the hosted plug-in then
// takes a steady resonance out of noise whose level keeps changing; off, the resonance band
// keeps what the narrow-peak detector leaves of it.
TEST (Vst3Host, ResonanceTrackingSwitchReachesTheAudio)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512, total = (int) (7 * rate);
    auto plugin = hostedplugin::create (rate, block);
    ASSERT_NE (plugin, nullptr);

    auto input = signals::makeNoise (signals::NoiseKind::pink, total, rate, 9);
    // The gain steps every half second through 0.03, 0.045 and 0.06, then repeats, so the level
    // never settles for long.
    for (int i = 0; i < total; ++i)
        input[(size_t) i] *= 0.03f * (1.0f + 0.5f * (float) ((i / 24000) % 3));
    input = signals::applyResonances (input, rate, { { 2400.0, 2400.0, 0.0, 16.0, 40.0 } });

    // Both passes reuse one instance and the same input. Each call therefore sets all five
    // resonance parameters again and prepares anew before processing.
    const auto bandEnergy = [&] (bool tracking)
    {
        const auto& params = plugin->getParameters();
        for (auto [index, plain] : { std::pair { 22, 1.0f }, { 23, 1.0f }, { 24, 200.0f }, { 25, 8000.0f }, { 29, tracking ? 1.0f : 0.0f } })
            params[index]->setValueNotifyingHost (params[index]->getValueForText (juce::String (plain)));
        plugin->prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        std::vector<float> out ((size_t) total);
        // Only whole blocks are run: 656 of them fill 335872 samples, and the last 128 of out stay
        // zero.
        for (int pos = 0; pos + block <= total; pos += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input.data() + pos, block);
            plugin->processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + block, out.begin() + pos);
        }
        plugin->releaseResources();

        // 2350-2450 Hz over the last two seconds, by a plain DFT.
        const int from = total - (int) (2 * rate) - block, len = (int) rate;
        double e = 0.0;
        for (int k = 2350; k <= 2450; ++k)
        {
            std::complex<double> acc;
            for (int i = 0; i < len; ++i)
                acc += (double) out[(size_t) (from + i)] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * k * i / len);
            e += std::norm (acc);
        }
        // The sum is not normalised, which is enough because only the ratio of two passes is used.
        return e;
    };
    const double off = bandEnergy (false), on = bandEnergy (true);
    // More than 6 dB means tracking leaves less than about a quarter of the band energy found with
    // it off.
    EXPECT_GT (10.0 * std::log10 (off / on), 6.0);
}
